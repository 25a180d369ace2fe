#include "spec_check.h"

#include "../../run/spec_tokens.h"
#include "../platform/utf.h"
#include "names.h"

#define NARROW_TOKEN_NAME(name) #name,
static const char* const tokenNames[] = {QUARLO_SPEC_TOKENS(NARROW_TOKEN_NAME)};
static const size_t tokenCount = sizeof tokenNames / sizeof tokenNames[0];

const char16_t typicalHome[] = u"C:\\Users\\user_name_of_20_char";

std::string knownTokenList() {
  std::string list;
  for (size_t i = 0; i < tokenCount; i++) list += std::string(i ? ", {" : "{") + tokenNames[i] + "}";
  return list;
}

// The launcher folds only ASCII letters when it compares token names.
static bool sameTokenName(const std::u16string& name, const char* token) {
  size_t i = 0;
  for (; token[i] != 0; i++) {
    if (i >= name.size()) return false;
    char16_t unit = name[i];
    if (unit >= u'a' && unit <= u'z') unit = (char16_t)(unit - 32);
    if (unit != (char16_t)token[i]) return false;
  }
  return i == name.size();
}

static int tokenIndex(const std::u16string& name) {
  for (size_t i = 0; i < tokenCount; i++) {
    if (sameTokenName(name, tokenNames[i])) return (int)i;
  }
  return -1;
}

static std::u16string typicalValue(const std::string& token, const SpecValues& values) {
  std::u16string home = typicalHome;
  std::u16string program = home + u"\\Downloads\\" + values.launcherName;
  if (token == "TEMP") return home + u"\\AppData\\Local\\Temp";
  if (token == "PROGRAM") return program;
  if (token == "PROGRAM_BASE") {
    std::u16string tail = program.substr(program.size() - 4);
    return foldText(tail) == u".EXE" ? program.substr(0, program.size() - 4) : program;
  }
  if (token == "PROGRAM_DIR") return home + u"\\Downloads";
  if (token == "PID") return u"123456";
  if (token == "HOME") return home;
  if (token == "CACHE_DIR") return home + u"\\AppData\\Local";
  if (token == "COMPANY") return values.company;
  if (token == "PRODUCT") return values.product;
  if (token == "RANDOM") return u"AbCdEfGh-_0";
  if (token == "TIME_US") return u"123456";
  if (token == "TIME") return u"134000000000000000";
  return values.version;  // VERSION, FILE_VERSION, PRODUCT_VERSION
}

namespace {
struct Scan {
  std::u16string expansion;
  std::vector<std::string> unknown;  // "{NAME}" as written
  std::vector<size_t> unclosed;      // 1-based positions of "{" never closed
  bool leadUnresolved = false;       // nothing known stands at the start
  // Where the expansion holds the spec's own text or a build constant: the
  // parts a vendor chose, checked against the characters Windows refuses.
  std::vector<size_t> chosen;
};
}  // namespace

// The launcher's grammar: "{" opens a token (again, if one is open), "}"
// closes an open one, and a "}" without an open token is literal text.
static Scan scanSpec(const std::u16string& spec, const SpecValues& values) {
  Scan scan;
  bool open = false;
  size_t openedAt = 0;
  std::u16string name;
  for (size_t i = 0; i < spec.size(); i++) {
    char16_t unit = spec[i];
    if (unit == u'{') {
      if (open) scan.unclosed.push_back(openedAt + 1);
      if (open && scan.expansion.empty()) scan.leadUnresolved = true;
      open = true;
      openedAt = i;
      name.clear();
    } else if (unit == u'}' && open) {
      open = false;
      int token = tokenIndex(name);
      if (token < 0) {
        scan.unknown.push_back("{" + toUtf8(name) + "}");
        if (scan.expansion.empty()) scan.leadUnresolved = true;
      } else {
        std::string tokenName = tokenNames[token];
        std::u16string value = typicalValue(tokenName, values);
        bool constant = tokenName == "COMPANY" || tokenName == "PRODUCT" ||
                        tokenName.find("VERSION") != std::string::npos;
        for (size_t k = 0; constant && k < value.size(); k++) scan.chosen.push_back(scan.expansion.size() + k);
        scan.expansion += value;
      }
    } else if (open) {
      name.push_back(unit);
    } else {
      scan.chosen.push_back(scan.expansion.size());
      scan.expansion.push_back(unit);
    }
  }
  if (open) {
    scan.unclosed.push_back(openedAt + 1);
    if (scan.expansion.empty()) scan.leadUnresolved = true;
  }
  return scan;
}

static bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// Empty when `path` is fully qualified: a drive and a separator, or a UNC
// or device path (two separators); else what the launcher would do with it.
static std::string relativeReason(const std::u16string& path) {
  bool drive = path.size() >= 2 && path[1] == u':' &&
               ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  if (drive && path.size() >= 3 && isSeparator(path[2])) return "";
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1])) return "";
  std::string reason;
  if (drive) {
    reason = "a drive without a backslash after it is relative to the current folder of that drive";
  } else if (!path.empty() && isSeparator(path[0])) {
    reason = "a path from the root of whichever drive is current";
  } else {
    reason = "a relative path: it would unpack under whatever folder is current when the launcher starts";
  }
  return reason + "; begin it with {CACHE_DIR}, {HOME}, {TEMP}, {PROGRAM_DIR} or a drive such as C:\\";
}

// The length of the root of a fully qualified path: "C:\", "\\?\C:\",
// "\\server\share\".
static size_t rootLength(const std::u16string& path) {
  if (!(isSeparator(path[0]) && isSeparator(path[1]))) return 3;
  if ((path[2] == u'?' || path[2] == u'.') && path.size() > 3 && isSeparator(path[3])) {
    return path.size() > 6 && path[5] == u':' ? 7 : 4;
  }
  size_t separators = 0, i = 2;
  while (i < path.size() && separators < 2) {
    if (isSeparator(path[i])) separators++;
    i++;
  }
  return i;
}

// Why Windows cannot create the folders of a fully qualified `scan`: a
// character it refuses in a name, or a device name as a folder; empty when it can.
static std::vector<std::string> folderReasons(const Scan& scan) {
  const std::u16string& path = scan.expansion;
  size_t root = rootLength(path);
  std::vector<std::string> reasons;
  std::u16string refused;
  for (size_t at : scan.chosen) {
    char16_t unit = path[at];
    bool bad = unit < 0x20 || std::u16string(u"<>\"|?*").find(unit) != std::u16string::npos ||
               (unit == u':' && at >= root);
    if (at >= root && bad && refused.find(unit) == std::u16string::npos) refused.push_back(unit);
  }
  for (char16_t unit : refused) {
    std::string shown = unit < 0x20 ? "a control character" : "the character " + toUtf8(std::u16string(1, unit));
    reasons.push_back("a folder name holds " + shown + ", which Windows refuses");
  }
  size_t start = root;
  while (start < path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string component = path.substr(start, end - start);
    if (isDeviceName(component)) {
      reasons.push_back("the folder \"" + toUtf8(component) + "\" is a reserved device name on Windows");
    }
    start = end + 1;
  }
  return reasons;
}

std::vector<std::string> checkSpec(const std::u16string& spec, const SpecValues& values) {
  Scan scan = scanSpec(spec, values);
  std::vector<std::string> reasons;
  for (const std::string& token : scan.unknown) reasons.push_back("unknown token " + token);
  for (size_t position : scan.unclosed) {
    reasons.push_back("the \"{\" at character " + std::to_string(position) + " is never closed");
  }
  // The list once, after the last token problem.
  if (!reasons.empty()) reasons.back() += "; the known tokens are " + knownTokenList() + ", in any letter case";
  if (!scan.leadUnresolved) {
    std::string reason = relativeReason(scan.expansion);
    if (!reason.empty()) {
      reasons.insert(reasons.begin(), reason);
    } else {
      std::vector<std::string> folders = folderReasons(scan);
      reasons.insert(reasons.begin(), folders.begin(), folders.end());
    }
  }
  return reasons;
}

std::u16string typicalExpansion(const std::u16string& spec, const SpecValues& values) {
  return scanSpec(spec, values).expansion;
}

std::string pathLengthWarning(const std::u16string& targetFolder, const std::vector<std::u16string>& names) {
  const std::u16string* longest = nullptr;
  for (const std::u16string& name : names) {
    if (longest == nullptr || name.size() > longest->size()) longest = &name;
  }
  if (longest == nullptr) return "";
  size_t length = targetFolder.size() + 1 + longest->size();
  if (length <= longestShortPath) return "";
  return toUtf8(*longest) + ": under a typical cache folder its path would be " + std::to_string(length) +
         " characters (the target folder " + toUtf8(targetFolder) + " takes " + std::to_string(targetFolder.size()) +
         "); Windows refuses paths longer than " + std::to_string(longestShortPath) +
         " characters unless long paths are enabled on the machine";
}

// The tokens whose value is new with every build.
static const char* const buildTokens[] = {"VERSION", "FILE_VERSION", "PRODUCT_VERSION"};

bool lastFolderVariesByBuild(const std::u16string& spec) {
  size_t end = spec.size();
  while (end > 0 && spec[end - 1] == u'\\') end--;
  size_t start = spec.find_last_of(u"\\/", end == 0 ? 0 : end - 1);
  start = start == std::u16string::npos ? 0 : start + 1;
  for (size_t open = spec.find(u'{', start); open < end; open = spec.find(u'{', open + 1)) {
    size_t close = spec.find(u'}', open);
    if (close == std::u16string::npos || close >= end) break;
    std::string name;
    for (size_t i = open + 1; i < close; i++) {
      char16_t unit = spec[i];
      name.push_back(unit >= u'a' && unit <= u'z' ? (char)(unit - 32) : unit < 128 ? (char)unit : '?');
    }
    for (const char* token : buildTokens) {
      if (name == token) return true;
    }
  }
  return false;
}
