// The record of a build's state and the quick check against it. Files and
// folders are held in growing heap blocks, as many as the build has; none of
// this is the run's business when it fails: a block that cannot be had only
// means no record, and a record that does not hold means the exact path.
#include "build_state.h"

#include <stdlib.h>  // malloc, realloc, calloc, free

#include "../core/buffers.h"
#include "../core/checksum.h"
#include "../core/text.h"
#include "../resources/constants.h"
#include "extract.h"     // staysInside
#include "old_builds.h"  // buildRecordsFolder
#include "own_entries.h"
#include "remove_tree.h"  // removeAtClose

static const uint64_t largestRecord = (uint64_t)1 << 30;
static const size_t folderBytes = 2 + 4;        // length and file count, besides the path
static const size_t fileBytes = 2 + 8 + 8;      // length, size and time, besides the name
static const size_t longestName = entryNameCapacity - 1;

struct StateFolder {
  uint32_t path;  // in `names`
  uint32_t length;
  uint32_t files;
};

// What a folder listing is held against: from the record on a quick check,
// from the stream while an extraction is noted.
struct StateFile {
  uint32_t folder;
  uint32_t name;  // in `names`
  uint32_t length;
  uint64_t size;
  uint64_t time;  // recorded, or seen at the check; 0: not known
  // What the listing showed.
  uint8_t match;
  uint32_t listedName;
  uint32_t listedLength;
  uint64_t listedSize;
  uint64_t listedTime;
};

enum Match : uint8_t { notListed, listedInOtherCase, listedExactly, listedTwice };

static WCHAR* names;
static size_t namesUsed, namesCapacity;
static StateFolder* folders;
static size_t folderCount, folderCapacity;
static StateFile* files;
static size_t fileCount, fileCapacity;
static uint32_t* table;  // files by folder and name: an index + 1, 0 where free
static size_t tableMask;
static uint32_t* folderTable;  // folders by path, while an extraction is noted
static size_t folderTableMask;
static size_t mainFile;
static bool noting;     // the entries of this extraction are noted
static bool abandoned;  // a block could not be had: no record this time

static WCHAR recordsFolder[pathCapacity];
static WCHAR stateFolder[pathCapacity];
static WCHAR recordPath[pathCapacity];
static WCHAR temporaryPath[pathCapacity];
static WCHAR listingPath[pathCapacity];
static WCHAR folded[entryNameCapacity];

// --- Text: bounded, never ending the run; ASCII letters folded, as the ------
// --- system at least folds them ----------------------------------------------

static bool appendSpan(WCHAR* buffer, const WCHAR* text, size_t length) {
  size_t at = textLength(buffer);
  if (at + length + 1 > pathCapacity) return false;
  for (size_t i = 0; i < length; i++) buffer[at + i] = text[i];
  buffer[at + length] = 0;
  return true;
}

static bool appendWhole(WCHAR* buffer, const WCHAR* text) { return appendSpan(buffer, text, textLength(text)); }

static WCHAR foldUnit(WCHAR unit) { return unit >= W('a') && unit <= W('z') ? (WCHAR)(unit - 32) : unit; }

static bool sameUnits(const WCHAR* left, const WCHAR* right, size_t length, bool folding) {
  for (size_t i = 0; i < length; i++) {
    if (folding ? foldUnit(left[i]) != foldUnit(right[i]) : left[i] != right[i]) return false;
  }
  return true;
}

// The records folder, the folder of the quick check's records and this
// build's record, from the target directory's parent and last component. A
// target that is the records folder itself has none: its record would lie
// inside it.
static bool nameRecordPaths() {
  size_t length = textLength(targetDirectory);
  while (length > 0 && targetDirectory[length - 1] == W('\\')) length--;
  size_t cut = length;
  while (cut > 0 && targetDirectory[cut - 1] != W('\\')) cut--;
  if (cut < 2 || cut == length) return false;
  const WCHAR* build = targetDirectory + cut;
  size_t buildLength = length - cut;
  if (buildLength == textLength(buildRecordsFolder) && sameUnits(build, buildRecordsFolder, buildLength, true)) {
    return false;
  }
  recordsFolder[0] = 0;
  stateFolder[0] = 0;
  recordPath[0] = 0;
  temporaryPath[0] = 0;
  return appendSpan(recordsFolder, targetDirectory, cut) && appendWhole(recordsFolder, buildRecordsFolder) &&
         appendWhole(stateFolder, recordsFolder) && appendWhole(stateFolder, W("\\")) &&
         appendWhole(stateFolder, buildStateFolder) && appendWhole(recordPath, stateFolder) &&
         appendWhole(recordPath, W("\\")) && appendSpan(recordPath, build, buildLength) &&
         appendWhole(temporaryPath, recordPath) && appendWhole(temporaryPath, buildStateTemporarySuffix);
}

// --- Growing blocks ---------------------------------------------------------

static bool reserve(void** block, size_t* capacity, size_t needed, size_t size) {
  if (needed <= *capacity) return true;
  size_t grown = *capacity < 64 ? 64 : *capacity;
  while (grown < needed) grown *= 2;
  void* moved = realloc(*block, grown * size);
  if (moved == NULL) return false;
  *block = moved;
  *capacity = grown;
  return true;
}

static bool keepNames(const WCHAR* text, size_t length, uint32_t& at) {
  if (namesUsed + length > UINT32_MAX ||
      !reserve((void**)&names, &namesCapacity, namesUsed + length, sizeof(WCHAR))) {
    return false;
  }
  at = (uint32_t)namesUsed;
  for (size_t i = 0; i < length; i++) names[namesUsed + i] = text[i];
  namesUsed += length;
  return true;
}

static bool addFolder(const WCHAR* path, size_t length) {
  StateFolder folder = {0, (uint32_t)length, 0};
  if (!reserve((void**)&folders, &folderCapacity, folderCount + 1, sizeof(StateFolder)) ||
      !keepNames(path, length, folder.path)) {
    return false;
  }
  folders[folderCount++] = folder;
  return true;
}

static bool addFile(uint32_t folder, const WCHAR* name, size_t length, uint64_t size, uint64_t time) {
  StateFile file = {};
  file.folder = folder;
  file.length = (uint32_t)length;
  file.size = size;
  file.time = time;
  if (!reserve((void**)&files, &fileCapacity, fileCount + 1, sizeof(StateFile)) ||
      !keepNames(name, length, file.name)) {
    return false;
  }
  files[fileCount++] = file;
  folders[folder].files++;
  return true;
}

static void forgetState() {
  free(names);
  free(folders);
  free(files);
  free(table);
  free(folderTable);
  names = NULL;
  folders = NULL;
  files = NULL;
  table = NULL;
  folderTable = NULL;
  namesUsed = namesCapacity = folderCount = folderCapacity = fileCount = fileCapacity = 0;
  tableMask = folderTableMask = 0;
}

// --- Tables of names ---------------------------------------------------------

static size_t slotOf(uint32_t folder, const WCHAR* name, size_t length, size_t mask) {
  for (size_t i = 0; i < length; i++) folded[i] = foldUnit(name[i]);
  return checksumBytes(folder, folded, length * sizeof(WCHAR)) & mask;
}

// A table of `count` items, at most half full.
static bool makeTable(uint32_t** slots, size_t* mask, size_t count) {
  size_t capacity = 64;
  while (capacity < 2 * count) capacity *= 2;
  free(*slots);
  *slots = (uint32_t*)calloc(capacity, sizeof(uint32_t));
  *mask = capacity - 1;
  return *slots != NULL;
}

static bool tableFiles() {
  if (!makeTable(&table, &tableMask, fileCount)) return false;
  for (size_t i = 0; i < fileCount; i++) {
    size_t slot = slotOf(files[i].folder, names + files[i].name, files[i].length, tableMask);
    while (table[slot] != 0) slot = (slot + 1) & tableMask;
    table[slot] = (uint32_t)(i + 1);
  }
  return true;
}

// The file of `folder` whose name is `name` but for the case of ASCII letters, or NULL.
static StateFile* findFile(uint32_t folder, const WCHAR* name, size_t length) {
  for (size_t slot = slotOf(folder, name, length, tableMask); table[slot] != 0; slot = (slot + 1) & tableMask) {
    StateFile& file = files[table[slot] - 1];
    if (file.folder == folder && file.length == length && sameUnits(names + file.name, name, length, true)) {
      return &file;
    }
  }
  return NULL;
}

// --- The listing of every folder --------------------------------------------

// Holds each folder's one listing (basic information, large batches) against
// the files of that folder. A folder that cannot be listed ends it: false.
static bool listFolders(bool recordsListed) {
  for (uint32_t f = 0; f < folderCount; f++) {
    const StateFolder& folder = folders[f];
    listingPath[0] = 0;
    bool named = appendWhole(listingPath, targetDirectory) &&
                 (folder.length == 0 ||
                  (appendWhole(listingPath, W("\\")) && appendSpan(listingPath, names + folder.path, folder.length))) &&
                 appendWhole(listingPath, W("\\*"));
    if (!named) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(listingPath, FindExInfoBasic, &found, FindExSearchNameMatch, NULL,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      size_t length = textLength(found.cFileName);
      StateFile* file = findFile(f, found.cFileName, length);
      if (file == NULL) continue;  // a file the build does not hold
      bool exact = sameUnits(names + file->name, found.cFileName, length, false);
      if (recordsListed && !exact) continue;  // the record has the listing's own spelling
      if (exact) file->match = file->match == listedExactly ? listedTwice : listedExactly;
      else if (file->match == notListed) file->match = listedInOtherCase;
      else if (file->match == listedInOtherCase) file->match = listedTwice;  // which one was written?
      else continue;  // the exact name decides
      file->listedSize = ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
      file->listedTime = ((uint64_t)found.ftLastWriteTime.dwHighDateTime << 32) | found.ftLastWriteTime.dwLowDateTime;
      if (!exact && !keepNames(found.cFileName, length, file->listedName)) {
        FindClose(search);
        return false;
      }
      file->listedLength = (uint32_t)length;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return true;
}

// Every file listed once, with its size, and with its time: always for a
// record's files, where one is known for an extraction's.
static bool listedAsKnown(bool everyTime) {
  for (size_t i = 0; i < fileCount; i++) {
    const StateFile& file = files[i];
    if (file.match != listedExactly && file.match != listedInOtherCase) return false;
    bool timeKnown = everyTime || file.time != 0;
    if (file.listedSize != file.size || (timeKnown && file.listedTime != file.time)) return false;
  }
  return true;
}

// --- The record's bytes -----------------------------------------------------

static uint64_t readLittle(const unsigned char* at, unsigned count) {
  uint64_t value = 0;
  for (unsigned i = count; i > 0; i--) value = (value << 8) | at[i - 1];
  return value;
}

static unsigned char* putLittle(unsigned char* at, uint64_t value, unsigned count) {
  for (unsigned i = 0; i < count; i++) at[i] = (unsigned char)(value >> (8 * i));
  return at + count;
}

static unsigned char* putUnits(unsigned char* at, const WCHAR* text, size_t length) {
  at = putLittle(at, length, 2);
  for (size_t i = 0; i < length; i++) at = putLittle(at, text[i], 2);
  return at;
}

// Takes `length` units at `at` into `names`, or false past the record's end.
static bool takeUnits(const unsigned char*& at, const unsigned char* end, size_t& length, uint32_t& name) {
  if (end - at < 2) return false;
  length = (size_t)readLittle(at, 2);
  at += 2;
  if ((size_t)(end - at) < 2 * length || length > longestName) return false;
  if (!reserve((void**)&names, &namesCapacity, namesUsed + length, sizeof(WCHAR))) return false;
  name = (uint32_t)namesUsed;
  for (size_t i = 0; i < length; i++) names[namesUsed + i] = (WCHAR)readLittle(at + 2 * i, 2);
  namesUsed += length;
  at += 2 * length;
  return true;
}

// The record's folders and files, every count within its bytes.
static bool parseRecord(const unsigned char* record, size_t size) {
  const unsigned char* at = record + buildStateHeaderSize;
  const unsigned char* end = record + size;
  uint64_t wantedFolders = readLittle(record + 32, 4);
  uint64_t wantedFiles = readLittle(record + 36, 4);
  mainFile = (size_t)readLittle(record + 40, 4);
  if (mainFile >= wantedFiles || wantedFolders > (uint64_t)(end - at) / folderBytes ||
      wantedFiles > (uint64_t)(end - at) / fileBytes) {
    return false;
  }
  for (uint64_t f = 0; f < wantedFolders; f++) {
    StateFolder folder = {};
    size_t length = 0;
    if (!takeUnits(at, end, length, folder.path) || end - at < 4) return false;
    folder.length = (uint32_t)length;
    uint64_t count = readLittle(at, 4);
    at += 4;
    if (!reserve((void**)&folders, &folderCapacity, folderCount + 1, sizeof(StateFolder))) return false;
    folders[folderCount++] = folder;
    for (uint64_t i = 0; i < count; i++) {
      StateFile file = {};
      file.folder = (uint32_t)f;
      size_t nameLength = 0;
      if (fileCount == wantedFiles || !takeUnits(at, end, nameLength, file.name) || end - at < 16) return false;
      file.length = (uint32_t)nameLength;
      file.size = readLittle(at, 8);
      file.time = readLittle(at + 8, 8);
      at += 16;
      if (!reserve((void**)&files, &fileCapacity, fileCount + 1, sizeof(StateFile))) return false;
      files[fileCount++] = file;
      folders[f].files++;
    }
  }
  return at == end && fileCount == wantedFiles;
}

static bool readWhole(HANDLE file, unsigned char* to, size_t count) {
  DWORD got = 0;
  return ReadFile(file, to, (DWORD)count, &got, NULL) && got == count;
}

// This build's record, whole and undamaged, into the blocks; false for a
// missing, cut, damaged or foreign one, or one of another version.
static bool loadRecord() {
  HANDLE file = CreateFileW(recordPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The head first: a record of another build is not read further.
  unsigned char head[buildStateHeaderSize];
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  uint64_t size = ((uint64_t)high << 32) | low;
  unsigned char* record = NULL;
  bool loaded = false;
  if (low != INVALID_FILE_SIZE && size >= buildStateHeaderSize && size <= largestRecord &&
      readWhole(file, head, buildStateHeaderSize)) {
    bool ours = readLittle(head + 8, 4) == buildStateVersion && readLittle(head + 16, 8) == packedBuildId &&
                readLittle(head + 24, 8) == streamLength;
    for (unsigned i = 0; i < sizeof buildStateMagic; i++) ours = ours && head[i] == buildStateMagic[i];
    record = ours ? (unsigned char*)malloc((size_t)size) : NULL;
    if (record != NULL && readWhole(file, record + buildStateHeaderSize, (size_t)size - buildStateHeaderSize)) {
      for (unsigned i = 0; i < buildStateHeaderSize; i++) record[i] = head[i];
      uint32_t crc = checksumBytes(0, record + 16, size - 16);
      loaded = crc == (uint32_t)readLittle(record + 12, 4) && parseRecord(record, (size_t)size);
    }
  }
  CloseHandle(file);
  free(record);
  return loaded;
}

// The record of the files as listed, grouped by folder, into a new block.
static unsigned char* composeRecord(size_t& size) {
  size = buildStateHeaderSize;
  for (size_t f = 0; f < folderCount; f++) size += folderBytes + 2 * folders[f].length;
  for (size_t i = 0; i < fileCount; i++) size += fileBytes + 2 * files[i].listedLength;
  // Each folder's files in the order of the stream: a counting sort.
  uint32_t* order = (uint32_t*)malloc((fileCount + 1) * sizeof(uint32_t));
  uint32_t* starts = (uint32_t*)calloc(folderCount + 1, sizeof(uint32_t));
  unsigned char* record = size <= largestRecord ? (unsigned char*)malloc(size) : NULL;
  if (order == NULL || starts == NULL || record == NULL) {
    free(order);
    free(starts);
    free(record);
    return NULL;
  }
  for (size_t f = 0; f < folderCount; f++) starts[f + 1] = starts[f] + folders[f].files;
  for (size_t i = 0; i < fileCount; i++) order[starts[files[i].folder]++] = (uint32_t)i;
  unsigned char* at = record;
  for (unsigned i = 0; i < sizeof buildStateMagic; i++) *at++ = buildStateMagic[i];
  at = putLittle(at, buildStateVersion, 4);
  at = putLittle(at, 0, 4);  // the CRC-32, once the rest is there
  at = putLittle(at, packedBuildId, 8);
  at = putLittle(at, streamLength, 8);
  at = putLittle(at, folderCount, 4);
  at = putLittle(at, fileCount, 4);
  unsigned char* mainAt = at;
  at += 4;
  size_t place = 0;
  for (size_t f = 0; f < folderCount; f++) {
    at = putUnits(at, names + folders[f].path, folders[f].length);
    at = putLittle(at, folders[f].files, 4);
    for (size_t k = starts[f] - folders[f].files; k < starts[f]; k++, place++) {
      const StateFile& file = files[order[k]];
      if (order[k] == mainFile) putLittle(mainAt, place, 4);
      at = putUnits(at, file.match == listedExactly ? names + file.name : names + file.listedName, file.listedLength);
      at = putLittle(at, file.listedSize, 8);
      at = putLittle(at, file.listedTime, 8);
    }
  }
  free(order);
  free(starts);
  putLittle(record + 12, checksumBytes(0, record + 16, size - 16), 4);
  return record;
}

// --- The quick check --------------------------------------------------------

static void removeRecord() {
  // A record that cannot be removed vouches only for files that still show
  // its sizes and times: anything this start writes shows a newer time.
  DeleteFileW(recordPath);
}

// The child executable from the record, under the rules of an entry's name.
static bool takeMainProgram() {
  const StateFile& file = files[mainFile];
  const StateFolder& folder = folders[file.folder];
  static WCHAR relative[pathCapacity];
  relative[0] = 0;
  bool named = appendSpan(relative, names + folder.path, folder.length) &&
               (folder.length == 0 || appendWhole(relative, W("\\"))) &&
               appendSpan(relative, names + file.name, file.length);
  if (!named || !staysInside(relative)) return false;
  childExecutable[0] = 0;
  return appendWhole(childExecutable, targetDirectory) && appendWhole(childExecutable, W("\\")) &&
         appendWhole(childExecutable, relative);
}

bool quickCheckBuild() {
  noting = false;
  if ((launcherOptions & QUARLO_OPTION_QUICK_CHECK) == 0 || packedBuildId == 0 || !nameRecordPaths()) return false;
  bool vouched = loadRecord() && tableFiles() && listFolders(true) && listedAsKnown(true) && takeMainProgram();
  forgetState();
  if (vouched) return true;
  childExecutable[0] = 0;
  removeRecord();
  noting = true;
  abandoned = false;
  folderTableMask = 0;
  return false;
}

// --- Noting an extraction ---------------------------------------------------

bool notingBuildEntries() { return noting; }

static bool isSeparator(WCHAR unit) { return unit == W('\\') || unit == W('/'); }

// The folder's index, added when new; folders are looked up by their path.
static bool folderOf(const WCHAR* path, size_t length, uint32_t& index) {
  if (folderCount >= (folderTableMask + 1) / 2) {
    if (!makeTable(&folderTable, &folderTableMask, 2 * folderCount + 1)) return false;
    for (size_t f = 0; f < folderCount; f++) {
      size_t slot = slotOf(0, names + folders[f].path, folders[f].length, folderTableMask);
      while (folderTable[slot] != 0) slot = (slot + 1) & folderTableMask;
      folderTable[slot] = (uint32_t)(f + 1);
    }
  }
  size_t slot = slotOf(0, path, length, folderTableMask);
  for (; folderTable[slot] != 0; slot = (slot + 1) & folderTableMask) {
    const StateFolder& folder = folders[folderTable[slot] - 1];
    if (folder.length == length && sameUnits(names + folder.path, path, length, false)) {
      index = folderTable[slot] - 1;
      return true;
    }
  }
  if (!addFolder(path, length)) return false;
  index = (uint32_t)(folderCount - 1);
  folderTable[slot] = (uint32_t)folderCount;
  return true;
}

void noteBuildEntry(uint64_t size, uint64_t checkedTime) {
  if (!noting || abandoned) return;
  size_t length = textLength(entryName);
  size_t cut = length;
  while (cut > 0 && !isSeparator(entryName[cut - 1])) cut--;
  uint32_t folder = 0;
  if (fileCount == 0) mainFile = 0;  // the stream's first entry is the program
  bool noted = cut < length && folderOf(entryName, cut == 0 ? 0 : cut - 1, folder) &&
               addFile(folder, entryName + cut, length - cut, size, checkedTime);
  if (!noted) abandoned = true;
}

// Writes the record under its temporary name and renames it over the old
// one; the temporary goes when anything fails.
static void writeRecord(const unsigned char* record, size_t size) {
  if (CreateDirectoryW(recordsFolder, NULL)) SetFileAttributesW(recordsFolder, FILE_ATTRIBUTE_HIDDEN);
  CreateDirectoryW(stateFolder, NULL);
  HANDLE file = CreateFileW(temporaryPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  bool whole = WriteFile(file, record, (DWORD)size, &written, NULL) && written == size;
  CloseHandle(file);
  if (!whole || !MoveFileExW(temporaryPath, recordPath, MOVEFILE_REPLACE_EXISTING)) DeleteFileW(temporaryPath);
}

void saveBuildState() {
  if (noting && !abandoned && fileCount > 0 && tableFiles() && listFolders(false) && listedAsKnown(false)) {
    size_t size = 0;
    unsigned char* record = composeRecord(size);
    if (record != NULL) writeRecord(record, size);
    free(record);
  }
  noting = false;
  forgetState();
}

// A file of the folder whose final path is `folder`, removed through a handle
// that follows no link: never what a link there names.
static void removeOwnFile(const WCHAR* folder, const WCHAR* name) {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool isFolder = false;
  if (openOwnEntry(folder, name, DELETE | FILE_WRITE_ATTRIBUTES, file, isFolder) != EntryCheck::own) return;
  if (!isFolder) removeAtClose(file);
  CloseHandle(file);
}

void removeBuildState(const WCHAR* recordsFolderPath, const WCHAR* buildName) {
  static WCHAR stateFolderPath[pathCapacity];
  static WCHAR temporaryName[pathCapacity];
  HANDLE folder = INVALID_HANDLE_VALUE;
  bool isFolder = false;
  if (openOwnEntry(recordsFolderPath, buildStateFolder, 0, folder, isFolder) != EntryCheck::own) return;
  bool named = isFolder && finalPathOf(folder, stateFolderPath, pathCapacity);
  CloseHandle(folder);
  temporaryName[0] = 0;
  if (!named || !appendWhole(temporaryName, buildName) || !appendWhole(temporaryName, buildStateTemporarySuffix)) return;
  removeOwnFile(stateFolderPath, buildName);
  removeOwnFile(stateFolderPath, temporaryName);
}
