#include "names.h"

#include <stdlib.h>

#include "../../resources/attached_format.h"
#include "../output/sha256.h"
#include "../platform/utf.h"

bool isDeviceName(const std::u16string& component) {
  return isDeviceComponent(component.data(), component.size());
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

std::string streamNameProblem(const std::u16string& name) {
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
  std::string utf8;
  if (!encodeUtf8(name, utf8, true)) return "the name holds a lone UTF-16 surrogate";
  return "";
}

// The first 16 bytes of a finished SHA-256, from its hex digits.
static PathKey keyOf(Sha256 hash) {
  std::string hex = finishSha256(hash);
  return PathKey{strtoull(hex.substr(0, 16).c_str(), nullptr, 16), strtoull(hex.substr(16, 16).c_str(), nullptr, 16)};
}

std::vector<NameClash> claimName(NameLedger& ledger, uint64_t entry, const std::u16string& name) {
  std::vector<NameClash> clashes;
  // False after a clash, which is reported once per entry.
  auto claim = [&](const PathKey& key, bool folder) {
    auto found = ledger.paths.find(key);
    if (found == ledger.paths.end()) {
      ledger.paths[key] = ClaimedPath{entry, folder};
      return true;
    }
    if (folder && found->second.folder) return true;  // one more entry in a known folder
    clashes.push_back(NameClash{found->second.entry, folder || found->second.folder});
    return false;
  };
  Sha256 hash;
  startSha256(hash);
  for (char16_t unit : name) {
    unit = unit == u'/' ? u'\\' : foldUnit(unit);
    if (unit == u'\\' && !claim(keyOf(hash), true)) return clashes;
    unsigned char bytes[2] = {(unsigned char)unit, (unsigned char)(unit >> 8)};
    addSha256(hash, bytes, 2);
  }
  claim(keyOf(hash), false);
  return clashes;
}

std::vector<std::string> checkStreamNames(const std::vector<std::u16string>& names) {
  std::vector<std::string> problems;
  NameLedger ledger;
  for (size_t i = 0; i < names.size(); i++) {
    std::string reason = streamNameProblem(names[i]);
    if (!reason.empty()) {
      problems.push_back(entryLabel(i, names[i]) + ": " + reason);
      continue;
    }
    for (const NameClash& clash : claimName(ledger, i, names[i])) {
      const std::u16string& other = names[clash.entry];
      const char* what = "the names differ only in case, which Windows does not tell apart";
      if (other == names[i]) what = "the same name twice";
      if (clash.fileAndFolder) what = "one names a folder that the other names as a file";
      problems.push_back(entryLabel(i, names[i]) + " and " + entryLabel(clash.entry, other) + ": " + what);
    }
  }
  return problems;
}
