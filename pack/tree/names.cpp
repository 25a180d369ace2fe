#include "names.h"

#include <stdlib.h>

#include "../../resources/attached_format.h"
#include "../base/sha256.h"
#include "../platform/utf.h"
#include "../stream/reader.h"

bool isDeviceName(const std::u16string& component) {
  return isDeviceComponent(component.data(), component.size());
}

std::string checkComponent(const std::u16string& component) {
  // Must come first, because back() below is undefined on an empty string.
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
    // For "con .txt" the cut at the first dot leaves "con ", and the loop then takes the blank, so
    // the message shows "con". Without a dot, find gives npos and substr keeps the whole name.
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
  // Tested after the trim, so "CON." is seen as "CON" and becomes "CON_".
  if (isDeviceName(name)) {
    // After the device's own name: before the first dot and the blanks ahead of it.
    size_t end = name.find(u'.');
    if (end == std::u16string::npos) end = name.size();
    while (end > 0 && name[end - 1] == u' ') end--;
    name.insert(end, 1, u'_');
  }
  return name;
}

std::string checkContainedName(const std::u16string& name) {
  if (name.empty()) return "an empty name";
  if (name[0] == u'\\' || name[0] == u'/') return "an absolute path";
  if (name.find(u':') != std::u16string::npos) return "a drive or stream name (\":\")";
  size_t start = 0;
  while (true) {
    size_t end = name.find_first_of(u"\\/", start);
    // A count of npos takes the rest of the name. After a trailing separator, as in "a\", start
    // equals the size and the component is empty, so the name is refused.
    std::u16string component = name.substr(start, end == std::u16string::npos ? end : end - start);
    if (component.empty()) return "an empty path component";
    if (component == u"." || component == u"..") return "a \"" + toUtf8(component) + "\" component";
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return "";
}

std::string streamNameProblem(const std::u16string& name) {
  std::string reason = checkContainedName(name);
  if (!reason.empty()) return reason;
  size_t start = 0;
  // The last component sets end to the size, so start becomes size + 1 and the loop ends.
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = name.size();
    reason = checkComponent(name.substr(start, end - start));
    if (!reason.empty()) return reason;
    start = end + 1;
  }
  std::string utf8;
  // Lone surrogates pass the component checks, which look only at control characters, listed
  // characters and endings. The encoded text itself is not used.
  if (!encodeUtf8(name, utf8, true)) return "the name holds a lone UTF-16 surrogate";
  return "";
}

// The first 16 bytes of a finished SHA-256, from its hex digits.
static PathKey keyOf(Sha256 hash) {
  // The hash is a copy, so claimName can finish it at one path end and keep adding units to its
  // own for the next.
  std::string hex = finishSha256(hash);
  return PathKey{strtoull(hex.substr(0, 16).c_str(), nullptr, 16), strtoull(hex.substr(16, 16).c_str(), nullptr, 16)};
}

// A cheap hash of a folded path, which picks the part of the ledger it is held in.
static uint64_t partHash(uint64_t hash, char16_t unit) { return (hash ^ unit) * 0x100000001B3ull; }

std::vector<NameClash> claimName(NameLedger& ledger, uint64_t entry, const std::u16string& name) {
  std::vector<NameClash> clashes;
  // The folded units, and where the folders and the file that fall in this part end.
  std::u16string folded(name.size(), u'\0');
  std::vector<size_t> ends;
  uint64_t cheap = 0xCBF29CE484222325ull;
  // Runs one step past the last unit, where unit 0 marks the end of the full path.
  for (size_t i = 0; i <= name.size(); i++) {
    char16_t unit = i == name.size() ? 0 : name[i] == u'/' ? u'\\' : foldUnit(name[i]);
    // The cheap hash covers the units before this separator or end, so "a" as a file and "A" as
    // the folder of "A\b" fall in the same part and can meet. With one part the remainder is 0 for
    // every path.
    if ((unit == u'\\' || unit == 0) && cheap % ledger.parts == ledger.part) ends.push_back(i);
    if (unit != 0) folded[i] = unit;
    cheap = partHash(cheap, unit);
  }
  // Counted even when the ledger is full, since nextWalk derives the number of parts from the
  // total.
  ledger.claims += ends.size();
  // A first walk that overflowed only counts: its parts are walked again.
  if (ledger.full && ledger.parts == 1) return clashes;
  Sha256 hash;
  startSha256(hash);
  size_t done = 0;
  for (size_t end : ends) {
    // Continues from the previous end, so each unit is hashed at most once, and separators and
    // folders of other parts still enter the hash.
    for (; done < end; done++) {
      unsigned char bytes[2] = {(unsigned char)folded[done], (unsigned char)(folded[done] >> 8)};
      addSha256(hash, bytes, 2);
    }
    bool folder = end < name.size();
    PathKey key = keyOf(hash);
    auto found = ledger.paths.find(key);
    if (found == ledger.paths.end()) {
      if (!ledger.full) ledger.paths[key] = ClaimedPath{entry, folder};
      ledger.full = ledger.paths.size() >= ledger.capacity;
      continue;
    }
    if (folder && found->second.folder) continue;  // one more entry in a known folder
    // Two folders were passed over above, so a true flag means exactly one of the two is a folder.
    clashes.push_back(NameClash{found->second.entry, folder || found->second.folder});
    break;  // one clash is reported per entry
  }
  return clashes;
}

void offerName(ClashFinder& finder, uint64_t entry, const std::u16string& name,
               const std::function<void(uint64_t entry, const NameClash& clash)>& report) {
  for (const NameClash& clash : claimName(finder.ledger, entry, name)) {
    if (finder.reported.size() <= entry) finder.reported.resize(entry + 1);
    // A clash from the first walk turns up again in a later one, and one name can clash in several
    // parts.
    if (finder.reported[entry]) continue;
    finder.reported[entry] = true;
    report(entry, clash);
  }
}

bool nextWalk(ClashFinder& finder) {
  NameLedger& ledger = finder.ledger;
  // A first walk that never filled the ledger has compared every path, so no further walk is
  // needed.
  if (!finder.parted && !ledger.full) return false;
  uint64_t parts = ledger.parts, part = ledger.part + 1;
  // With a capacity of 1000 and 2600 claims, 2600 / 501 + 1 gives 6 parts of about 433 paths. A
  // full ledger has at least as many claims as its capacity, so there are at least 2 parts and
  // claimName's count-only return no longer applies.
  if (!finder.parted) {
    // Every path offered in the first walk, spread over parts half full.
    parts = ledger.claims / (ledger.capacity / 2 + 1) + 1;
    part = 0;
    finder.parted = true;
  }
  if (part == parts) return false;
  size_t capacity = ledger.capacity;
  // Drops the paths, the count and the full flag of the last walk; the capacity is saved
  // beforehand because this resets it too.
  ledger = NameLedger();
  ledger.capacity = capacity;
  ledger.parts = parts;
  ledger.part = part;
  return true;
}

std::vector<std::string> checkStreamNames(const std::vector<std::u16string>& names) {
  std::vector<std::string> problems;
  ClashFinder clashes;
  auto report = [&](uint64_t entry, const NameClash& clash) {
    const std::u16string& name = names[(size_t)entry];
    const std::u16string& other = names[(size_t)clash.entry];
    const char* what = "the names differ only in case, which Windows does not tell apart";
    if (other == name) what = "the same name twice";
    // Set last to replace the case text, which would be wrong for "a" against "A\b".
    if (clash.fileAndFolder) what = "one names a folder that the other names as a file";
    problems.push_back(entryLabel((size_t)entry, name) + " and " + entryLabel((size_t)clash.entry, other) + ": " +
                       what);
  };
  std::vector<bool> passed(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    std::string reason = streamNameProblem(names[i]);
    // Remembered so that later walks offer the same names as the first; a refused name claims no
    // path.
    passed[i] = reason.empty();
    if (passed[i]) offerName(clashes, i, names[i], report);
    else problems.push_back(entryLabel(i, names[i]) + ": " + reason);
  }
  // More paths than one ledger holds: one part of them per walk.
  while (nextWalk(clashes)) {
    for (size_t i = 0; i < names.size(); i++) {
      if (passed[i]) offerName(clashes, i, names[i], report);
    }
  }
  return problems;
}
