#include "depfile.h"

#include <string.h>

#include <set>

#include "../platform/platform.h"
#include "../base/error.h"
#include "../platform/utf.h"

// Windows takes "/" in every path, and so do make and Ninja there; with it
// no backslash of the path can be read as an escape.
static std::string spelled(const std::string& path) {
  std::string text = path;
  if (isPathSeparator('\\')) {
    for (char& c : text) c = c == '\\' ? '/' : c;
  }
  return text;
}

// "C:" followed by a separator: make for Windows and Ninja read that colon
// as the drive's, unescaped.
static bool startsWithDrive(const std::string& path) {
  bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

std::string depfileNameProblem(const std::string& path, bool output) {
  std::string text = spelled(path);
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c == 0x7F) return "it holds a control character";
    if (c == ';') return "make runs what follows a \";\" as a command, and Ninja ends the name there";
    if (strchr("&|'\"^`<>*?", c) != nullptr) return std::string("Ninja ends a name at \"") + (char)c + "\"";
    if (c == '=') return "make reads the line as a variable's assignment at \"=\"";
    if (c == '%' && output) return "make reads a target with \"%\" as a pattern rule";
    if (c == '[' && text.find(']', i) != std::string::npos) return "make reads \"[...]\" as a wildcard";
    // make keeps a backslash but before a space or "#"; Ninja keeps one before
    // "#", ":" or "$" too. Only backslashes before a space read alike in both.
    if (c == '\\' && (i + 1 == text.size() || strchr("#:$", text[i + 1]) != nullptr)) {
      return i + 1 == text.size() ? "make and Ninja read a \"\\\" at the end of a name differently"
                                  : std::string("make and Ninja read a \"\\\" before \"") + text[i + 1] +
                                        "\" differently";
    }
  }
  if (!text.empty() && text.back() == ')' && text.find('(') != std::string::npos && text[0] != '(') {
    return "make reads \"NAME(MEMBER)\" as a member of an archive";
  }
  size_t start = 0;
  while (text.compare(start, 2, "./") == 0) start += 2;
  if (text.compare(start, 1, "~") == 0) return "make reads a leading \"~\" as a home folder";
  if (startsWithDrive(text) && !isPathSeparator('\\')) return "make reads the colon after \"" + text.substr(0, 1) +
                                                             "\" as the rule's (a drive exists only on Windows)";
  return "";
}

std::vector<std::string> depfileProblems(const std::string& output, const std::vector<std::string>& inputs) {
  std::vector<std::string> problems;
  std::set<std::string> seen;
  for (size_t i = 0; i <= inputs.size(); i++) {
    const std::string& path = i == 0 ? output : inputs[i - 1];
    if (i > 0 && !seen.insert(path).second) continue;
    std::string reason = depfileNameProblem(path, i == 0);
    if (!reason.empty()) {
      problems.push_back("--depfile: " + describeBytes(path) + ": " + reason +
                         ", so a dependency file cannot name it (rename it, or pack without --depfile)");
    }
  }
  return problems;
}

std::string escapeMakePath(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); i++) {
    char c = path[i];
    if (c == ' ' || c == '#' || (c == ':' && !(i == 1 && startsWithDrive(path)))) {
      // Backslashes just before a space are doubled, so that they stay
      // backslashes (before "#" or ":" they are refused).
      for (size_t j = i; j > 0 && path[j - 1] == '\\'; j--) out += '\\';
      out += '\\';
    }
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

std::string dependencyText(const std::string& output, const std::vector<std::string>& inputs) {
  std::string text = escapeMakePath(spelled(output)) + ":";
  std::set<std::string> seen;
  for (const std::string& input : inputs) {
    if (!seen.insert(input).second) continue;
    text += " \\\n  " + escapeMakePath(spelled(input));
  }
  return text + "\n";
}

void writeDepfile(const std::string& temporary, const std::string& output, const std::vector<std::string>& inputs) {
  FILE* file = openFile(temporary, openWrite);
  if (file == NULL) failErrno(temporary + ": cannot create");
  std::string text = dependencyText(output, inputs);
  // fclose flushes the buffered rest, so a full disk may show only there.
  if (fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0) {
    failErrno(temporary + ": cannot write");
  }
}
