#include "spec_check.h"

#include "../../run/spec_tokens.h"
#include "../base/paths.h"
#include "../platform/utf.h"
#include "../tree/names.h"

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

// The pack-time token: the packer puts the build id in its place before the
// launcher is written, so the launcher never meets it.
static const char buildIdToken[] = "BUILD_ID";
const char16_t typicalBuildId[] = u"<build-id>";

static std::u16string typicalValue(const std::string& token, const SpecValues& values) {
  std::u16string home = typicalHome;
  std::u16string program = home + u"\\Downloads\\" + values.launcherName;
  if (token == "TEMP") return home + u"\\AppData\\Local\\Temp";
  if (token == "PROGRAM") return program;
  if (token == "PROGRAM_BASE") return withoutExe(program);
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
      if (token < 0 && sameTokenName(name, buildIdToken)) {
        scan.expansion += typicalBuildId;
      } else if (token < 0) {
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

// Device and raw-namespace paths skip the rules by which Windows normalises
// a path, so what they name is not what the folders of the template say.
static std::string namespaceReason(const std::u16string& path) {
  if (path.size() < 4 || !isSeparator(path[0]) || !isSeparator(path[3])) return "";
  bool device = isSeparator(path[1]) && (path[2] == u'.' || path[2] == u'?');
  bool raw = path[1] == u'?' && path[2] == u'?';
  if (!device && !raw) return "";
  return "it starts with " + toUtf8(path.substr(0, 4)) +
         ", a device or raw-namespace path that Windows passes on without its path rules; begin it with "
         "{CACHE_DIR} or a drive such as C:\\";
}

// Components that Windows folds away or that lead out of the folder before
// them: "." and "..", empty ones, and a trailing blank or dot (two templates
// would then reach one folder). Only text the vendor chose is judged; the
// folder tokens never expand to such components.
static std::vector<std::string> componentReasons(const Scan& scan) {
  const std::u16string& path = scan.expansion;
  std::vector<bool> chosen(path.size(), false);
  for (size_t at : scan.chosen) chosen[at] = true;
  std::vector<std::string> reasons;
  size_t start = rootLength(path);
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string component = path.substr(start, end - start);
    bool allChosen = true;
    for (size_t k = start; k < end; k++) allChosen = allChosen && chosen[k];
    std::string shown = "the folder \"" + toUtf8(component) + "\"", reason;
    if (component.empty()) {
      if (start < path.size() || start > rootLength(path)) {
        reason = "an empty folder name (two separators in a row, or one at the end)";
      }
    } else if (allChosen && (component == u"." || component == u"..")) {
      reason = shown + " names the folder itself or the one above it, so the target is not where the template says";
    } else if (chosen[end - 1] && component.back() == u'.') {
      reason = shown + " ends in a dot, which Windows drops";
    } else if (chosen[end - 1] && component.back() == u' ') {
      reason = shown + " ends in a blank, which Windows drops";
    }
    bool said = reason.empty();
    for (const std::string& earlier : reasons) said = said || earlier == reason;
    if (!said) reasons.push_back(reason);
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
  if (!reasons.empty()) {
    reasons.back() += "; the known tokens are " + knownTokenList() +
                      ", in any letter case, and {BUILD_ID}, the build id the packer puts in its place";
  }
  if (!scan.leadUnresolved) {
    std::vector<std::string> path;
    std::string reason = namespaceReason(scan.expansion);
    if (reason.empty()) reason = relativeReason(scan.expansion);
    if (!reason.empty()) {
      path.push_back(reason);
    } else {
      // An unknown token expands to nothing here, which says nothing of its folders.
      if (scan.unknown.empty() && scan.unclosed.empty()) path = componentReasons(scan);
      std::vector<std::string> folders = folderReasons(scan);
      path.insert(path.end(), folders.begin(), folders.end());
    }
    reasons.insert(reasons.begin(), path.begin(), path.end());
  }
  return reasons;
}

// The template starts with `token` as a whole folder: "{HOME}x" is another folder.
static bool startsWithFolderToken(const std::u16string& spec, const char* token) {
  size_t close = spec.find(u'}');
  if (spec.empty() || spec[0] != u'{' || close == std::u16string::npos) return false;
  if (!sameTokenName(spec.substr(1, close - 1), token)) return false;
  return close + 1 == spec.size() || isSeparator(spec[close + 1]);
}

std::vector<std::string> specWarnings(const std::u16string& spec) {
  std::vector<std::string> warnings;
  if (!startsWithFolderToken(spec, "CACHE_DIR") && !startsWithFolderToken(spec, "HOME")) {
    warnings.push_back("the target folder is outside the user's own profile: other users of the machine may be able "
                       "to write into it, and a DLL placed there would run inside the application; a template that "
                       "starts with {CACHE_DIR} avoids it");
  }
  std::vector<std::string> perStart;
  bool open = false;
  std::u16string name;
  for (char16_t unit : spec) {
    if (unit == u'{') {
      open = true;
      name.clear();
    } else if (unit == u'}' && open) {
      open = false;
      for (const char* token : {"PID", "TIME", "TIME_US", "RANDOM"}) {
        std::string shown = std::string("{") + token + "}";
        bool seen = false;
        for (const std::string& earlier : perStart) seen = seen || earlier == shown;
        if (sameTokenName(name, token) && !seen) perStart.push_back(shown);
      }
    } else if (open) {
      name.push_back(unit);
    }
  }
  if (!perStart.empty()) {
    std::string tokens;
    for (size_t i = 0; i < perStart.size(); i++) tokens += (i ? ", " : "") + perStart[i];
    warnings.push_back("the template holds " + tokens +
                       ": every start unpacks into a new folder, and nothing ever removes the old ones");
  }
  return warnings;
}

std::u16string placeBuildId(const std::u16string& spec, const std::string& buildId) {
  std::u16string placed;
  size_t opened = std::u16string::npos;  // where the open token's "{" lies in `placed`
  for (char16_t unit : spec) {
    if (unit == u'{') opened = placed.size();
    bool closes = unit == u'}' && opened != std::u16string::npos;
    if (closes && sameTokenName(placed.substr(opened + 1), buildIdToken)) {
      placed.erase(opened);
      placed.append(buildId.begin(), buildId.end());
    } else {
      placed.push_back(unit);
    }
    if (closes) opened = std::u16string::npos;
  }
  return placed;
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
static const char* const buildTokens[] = {"VERSION", "FILE_VERSION", "PRODUCT_VERSION", "BUILD_ID"};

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
