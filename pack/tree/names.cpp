#include "names.h"

#include <algorithm>
#include <map>

#include "../platform/utf.h"

static bool equalsNoCase(const std::u16string& text, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != 0; i++) {
    if (i >= text.size() || foldUnit(text[i]) != (char16_t)ascii[i]) return false;
  }
  return i == text.size();
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices whatever follows
// the first dot, and trailing blanks before it do not count.
bool isDeviceName(const std::u16string& component) {
  std::u16string base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* name : plain) {
    if (equalsNoCase(base, name)) return true;
  }
  if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9') {
    std::u16string stem = base.substr(0, 3);
    return equalsNoCase(stem, "COM") || equalsNoCase(stem, "LPT");
  }
  return false;
}

std::string checkComponent(const std::u16string& component) {
  if (component.empty()) return "an empty name";
  for (char16_t unit : component) {
    if (unit < 0x20) return "the name holds a control character, which Windows refuses";
    if (unit == u'\\') return "the name holds a backslash, which Windows reads as a folder separator";
    static const char16_t refused[] = u"<>:\"|?*";
    for (int k = 0; refused[k] != 0; k++) {
      if (unit == refused[k]) {
        return std::string("the name holds the character ") + (char)unit + ", which Windows refuses";
      }
    }
  }
  if (component.back() == u'.') return "the name ends in a dot, which Windows drops";
  if (component.back() == u' ') return "the name ends in a blank, which Windows drops";
  if (isDeviceName(component)) {
    std::u16string base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    return "\"" + toUtf8(base) + "\" is a reserved device name on Windows";
  }
  return "";
}

std::u16string folderNameFrom(const std::u16string& value) {
  std::u16string name = value;
  static const char16_t replaced[] = u"<>:\"|?*/\\{}";
  for (char16_t& unit : name) {
    for (int k = 0; replaced[k] != 0; k++) {
      if (unit == replaced[k]) unit = u'_';
    }
    if (unit < 0x20) unit = u'_';
  }
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
  if (isDeviceName(name)) name.insert(name[3] >= u'1' && name[3] <= u'9' ? 4 : 3, 1, u'_');
  return name;
}

std::string checkContainedName(const std::u16string& name) {
  if (name.empty()) return "an empty name";
  if (name[0] == u'\\' || name[0] == u'/') return "an absolute path";
  if (name.find(u':') != std::u16string::npos) return "a drive or stream name (\":\")";
  size_t start = 0;
  while (true) {
    size_t end = name.find_first_of(u"\\/", start);
    std::u16string component = name.substr(start, end == std::u16string::npos ? end : end - start);
    if (component.empty()) return "an empty path component";
    if (component == u"." || component == u"..") return "a \"" + toUtf8(component) + "\" component";
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return "";
}

static std::string entryLabel(size_t index, const std::u16string& name) {
  return "entry " + std::to_string(index + 1) + " (" + toUtf8(name) + ")";
}

static std::string streamNameProblem(const std::u16string& name) {
  std::string reason = checkContainedName(name);
  if (!reason.empty()) return reason;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = name.size();
    reason = checkComponent(name.substr(start, end - start));
    if (!reason.empty()) return reason;
    start = end + 1;
  }
  return "";
}

std::vector<std::string> checkStreamNames(const std::vector<std::u16string>& names) {
  std::vector<std::string> problems;
  // The folded path of every file and every folder seen so far, with the entry that made it.
  std::map<std::u16string, std::pair<size_t, bool>> paths;  // path -> (entry, is a folder)
  for (size_t i = 0; i < names.size(); i++) {
    std::string reason = streamNameProblem(names[i]);
    if (!reason.empty()) {
      problems.push_back(entryLabel(i, names[i]) + ": " + reason);
      continue;
    }
    std::u16string folded = foldText(names[i]);
    std::replace(folded.begin(), folded.end(), u'/', u'\\');
    // False after a problem, which is reported once per entry.
    auto claim = [&](const std::u16string& path, bool folder) {
      auto found = paths.find(path);
      if (found == paths.end()) {
        paths[path] = {i, folder};
        return true;
      }
      if (folder && found->second.second) return true;  // one more file in a known folder
      size_t other = found->second.first;
      const char* what = "the names differ only in case, which Windows does not tell apart";
      if (names[other] == names[i]) what = "the same name twice";
      if (folder || found->second.second) what = "one names a folder that the other names as a file";
      problems.push_back(entryLabel(i, names[i]) + " and " + entryLabel(other, names[other]) + ": " + what);
      return false;
    };
    bool clear = true;
    for (size_t cut = folded.find(u'\\'); clear && cut != std::u16string::npos; cut = folded.find(u'\\', cut + 1)) {
      clear = claim(folded.substr(0, cut), true);
    }
    if (clear) claim(folded, false);
  }
  return problems;
}
