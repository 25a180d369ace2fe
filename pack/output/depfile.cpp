#include "depfile.h"

#include <set>

#include "../platform/platform.h"
#include "../base/error.h"

std::string escapeMakePath(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); i++) {
    char c = path[i];
    if (c == ' ' || c == '#') {
      // Backslashes just before a space or "#" are doubled, so that they stay backslashes.
      for (size_t j = i; j > 0 && path[j - 1] == '\\'; j--) out += '\\';
      out += '\\';
    }
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

std::string dependencyText(const std::string& output, const std::vector<std::string>& inputs) {
  std::string text = escapeMakePath(output) + ":";
  std::set<std::string> seen;
  for (const std::string& input : inputs) {
    if (!seen.insert(input).second) continue;
    text += " \\\n  " + escapeMakePath(input);
  }
  return text + "\n";
}

void writeDepfile(const std::string& temporary, const std::string& output, const std::vector<std::string>& inputs) {
  FILE* file = openFile(temporary, openWrite);
  if (file == NULL) failErrno(temporary + ": cannot create");
  std::string text = dependencyText(output, inputs);
  if (fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0) {
    failErrno(temporary + ": cannot write");
  }
}
