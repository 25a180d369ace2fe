// The rules Windows applies to the names of files, and the names of the
// stream: relative paths with "\" between components.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// A component that Windows opens as a device (resources/attached_format.h).
bool isDeviceName(const std::u16string& component);

// Empty when Windows accepts `component` as a file or folder name, else the
// reason, e.g. "\"con\" is a reserved device name on Windows".
std::string checkComponent(const std::u16string& component);

// `value` made a name Windows accepts for a folder of the default spec: the
// characters it refuses, control characters, "/", "\", "{" and "}" become
// "_", trailing dots and blanks go, and a device name gets "_" after its
// stem ("CON" becomes "CON_", "com1.x" "com1_.x"). Empty when nothing is left.
std::u16string folderNameFrom(const std::u16string& value);

// Empty when a stream name stays inside the folder it is unpacked into: no
// absolute path, drive, "." or ".." component, empty component or ":".
// Both "\" and "/" count as separators, as they do on Windows.
std::string checkContainedName(const std::u16string& name);

// Empty when a stream name passes every rule of its own: it stays inside the
// target folder, each component is one Windows accepts, and it is whole UTF-16.
std::string streamNameProblem(const std::u16string& name);

// The paths a stream's names claim, to find two that are one path to Windows:
// equal once "/" reads as "\\" and each UTF-16 unit is upper-cased on its own
// (the system's ordinal comparison that ignores case), or a file name that is
// also another entry's folder. Each file and folder is held as 16 bytes of
// the SHA-256 of its folded path, not as text, so that a stream of many long
// names needs little memory and no names are kept.
struct PathKey {
  uint64_t high, low;
  bool operator==(const PathKey& other) const { return high == other.high && low == other.low; }
};
struct PathKeyHash {
  size_t operator()(const PathKey& key) const { return (size_t)key.low; }
};
struct ClaimedPath {
  uint64_t entry;  // the first entry that claimed it, from 0
  bool folder;
};
// A stream may name more paths than memory should hold: the ledger then
// holds one part of them per walk of the stream, chosen by a cheap hash of
// each path, so that every clash is met in the walk of its part. `full` says
// that the part held `capacity` paths and let no more in.
struct NameLedger {
  std::unordered_map<PathKey, ClaimedPath, PathKeyHash> paths;
  uint64_t parts = 1, part = 0;
  uint64_t claims = 0;  // the paths of this part offered so far, held or not
  size_t capacity = (size_t)1 << 19;
  bool full = false;
};
struct NameClash {
  uint64_t entry;       // the earlier entry
  bool fileAndFolder;   // one names as a folder what the other names as a file
};
// Claims the folders and the file of entry `entry` (whose name passed
// streamNameProblem) that fall in the ledger's part; the clashes with earlier
// entries, at most one.
std::vector<NameClash> claimName(NameLedger& ledger, uint64_t entry, const std::u16string& name);

// The clashes of a stream whose names may be more than one ledger holds: the
// names are offered walk after walk, in stream order, until nextWalk says the
// last part is done. Each entry's clash is reported once.
struct ClashFinder {
  NameLedger ledger;
  std::vector<bool> reported;  // by entry
  bool parted = false;
};
void offerName(ClashFinder& finder, uint64_t entry, const std::u16string& name,
               const std::function<void(uint64_t entry, const NameClash& clash)>& report);
// True when the names must be offered once more, for the ledger's next part.
bool nextWalk(ClashFinder& finder);

// The problems of the names of a stream, one line each ("entry N (NAME):
// reason"), by the rules a folder's names must pass: each stays inside the
// target folder, each component is one Windows accepts, and no two names, nor
// a file and a folder, are one path to Windows (equal but for case).
std::vector<std::string> checkStreamNames(const std::vector<std::u16string>& names);
