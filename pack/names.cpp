/*
 * Checks names in two separate ways, each returning an empty string for acceptance or the first
 * reason found. checkComponent judges one file or folder name by Windows' rules, while
 * checkContainedName walks a whole path and asks only whether it stays in its folder. Neither
 * calls the other, so "a\con" passes the second although the first refuses "con".
 */
#include "names.h"

#include "utf.h"

static bool equalsNoCase(const std::u16string& text, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != 0; i++) {
    if (i >= text.size() || foldUnit(text[i]) != (char16_t)ascii[i]) return false;
  }
  // A longer text that merely starts with `ascii` is no match: "CONSOLE" is not "CON".
  return i == text.size();
}

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9 name devices whatever follows
// the first dot, and trailing blanks before it do not count.
static bool isDeviceName(const std::u16string& component) {
  std::u16string base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* name : plain) {
    if (equalsNoCase(base, name)) return true;
  }
  // "com1 .txt" is cut to "com1 " and then "com1", which matches; "COM0" and "COM10" stay ordinary
  // names.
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

std::string checkContainedName(const std::u16string& name) {
  if (name.empty()) return "an empty name";
  if (name[0] == u'\\' || name[0] == u'/') return "an absolute path";
  if (name.find(u':') != std::u16string::npos) return "a drive or stream name (\":\")";
  size_t start = 0;
  while (true) {
    size_t end = name.find_first_of(u"\\/", start);
    std::u16string component = name.substr(start, end == std::u16string::npos ? end : end - start);
    // A doubled or trailing separator ends here too: after "a\" `start` equals the length, where
    // substr still gives an empty string.
    if (component.empty()) return "an empty path component";
    if (component == u"." || component == u"..") return "a \"" + toUtf8(component) + "\" component";
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return "";
}
