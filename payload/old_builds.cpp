// A record is UTF-16 text, one "key=value" a line after its first line:
//   Quarlo build
//   company=<CompanyName>
//   product=<ProductName>
//   build=<the build folder's name, which is also the record's>
//   unpacked=<FILETIME count of its first unpacking, decimal>
//   volume=<the folder's volume serial number, 16 hex digits>
//   id=<the folder's file ID, 32 hex digits, its bytes in order>
// Records of launchers before identities end after "unpacked": they prove
// nothing and are dropped, and their folders left to the user.
//
// Removal renames a build folder first and removes its content after, both
// through one handle of the folder: on Windows the rename fails while any
// program holds a file in it open. The record is renamed with the folder
// (written under the new name before the rename, the old one removed after),
// so a start cut short at any point leaves a record for whatever folder is
// left, and the next start goes on from there.
#include "old_builds.h"

#include "../core/buffers.h"
#include "../core/text.h"
#include "../resources/constants.h"
#include "../run/identity.h"
#include "build_state.h"
#include "lock.h"
#include "own_entries.h"
#include "remove_tree.h"

static const size_t buildCapacity = 256;    // records looked at per start; the rest at later starts
static const size_t recordCapacity = 4096;  // units of a record's text
static const size_t randomLength = 11;

static const WCHAR recordHeading[] = W("Quarlo build");
static const char hexDigits[] = "0123456789abcdef";

enum class RecordKind {
  build,      // an older build of this application, its folder's identity known
  retired,    // a folder renamed for removal, its content still to go
  proofless,  // this application's, or no record at all, and it proves nothing: dropped
  current,    // the build this launcher runs
  foreign,    // another application's: never touched
};

struct BuildRecord {
  RecordKind kind;
  uint64_t unpacked;
  FolderIdentity identity;
  WCHAR name[buildNameCapacity];
};

static WCHAR recordsFinalPath[pathCapacity];  // empty until the records folder is found
static WCHAR recordPath[pathCapacity];
static WCHAR treePath[pathCapacity];
static WCHAR retiredName[buildNameCapacity];
static WCHAR recordText[recordCapacity];
static BuildRecord records[buildCapacity];
static size_t recordCount;
static HANDLE inUseMarks[2];  // open until the process ends
// A FILE_RENAME_INFO and the longest new name.
alignas(8) static unsigned char renameInformation[sizeof(FILE_RENAME_INFO) + pathCapacity * sizeof(WCHAR)];

static bool joinPath(WCHAR* out, const WCHAR* folder, const WCHAR* name) {
  out[0] = 0;
  return tryAppendText(out, pathCapacity, folder) && tryAppendText(out, pathCapacity, W("\\")) &&
         tryAppendText(out, pathCapacity, name);
}

// --- The records folder and its files ----------------------------------------

// Finds the records folder in the parent, making it first when asked.
static bool openRecordsFolder(bool make) {
  recordsFinalPath[0] = 0;
  if (parentFinalPath[0] == 0) return false;
  if (make && joinPath(recordPath, parentFinalPath, buildRecordsFolder) && CreateDirectoryW(recordPath, NULL)) {
    SetFileAttributesW(recordPath, FILE_ATTRIBUTE_HIDDEN);
  }
  HANDLE folder = INVALID_HANDLE_VALUE;
  bool isFolder = false;
  if (openOwnEntry(parentFinalPath, buildRecordsFolder, SYNCHRONIZE, folder, isFolder) != EntryCheck::own) return false;
  bool found = isFolder && finalPathOf(folder, recordsFinalPath, pathCapacity);
  CloseHandle(folder);
  if (!found) recordsFinalPath[0] = 0;
  return found;
}

static void removeRecordFile(const WCHAR* name) {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool isFolder = false;
  if (openOwnEntry(recordsFinalPath, name, DELETE | FILE_WRITE_ATTRIBUTES, file, isFolder) != EntryCheck::own) return;
  if (!isFolder) removeAtClose(file);
  CloseHandle(file);
}

// "<name>.quarlo-old-" and 11 base64url characters.
static bool isRetiredName(const WCHAR* name) {
  size_t length = textLength(name);
  size_t suffixLength = textLength(retiredSuffix);
  if (length <= suffixLength + randomLength) return false;
  const WCHAR* suffix = name + length - randomLength - suffixLength;
  for (size_t i = 0; i < suffixLength; i++) {
    if (suffix[i] != retiredSuffix[i]) return false;
  }
  for (const WCHAR* c = suffix + suffixLength; *c != 0; c++) {
    bool base64url = (*c >= W('A') && *c <= W('Z')) || (*c >= W('a') && *c <= W('z')) ||
                     (*c >= W('0') && *c <= W('9')) || *c == W('-') || *c == W('_');
    if (!base64url) return false;
  }
  return true;
}

// Where ".quarlo-" starts in the name, or -1.
static long buildFileInfixAt(const WCHAR* name) {
  size_t infixLength = textLength(buildFileInfix);
  for (size_t i = 0; name[i] != 0; i++) {
    size_t j = 0;
    while (j < infixLength && name[i + j] == buildFileInfix[j]) j++;
    if (j == infixLength) return (long)i;
  }
  return -1;
}

static HANDLE searchFolder(const WCHAR* folder, WIN32_FIND_DATAW& found) {
  if (!joinPath(recordPath, folder, W("*"))) return INVALID_HANDLE_VALUE;
  return FindFirstFileW(recordPath, &found);
}

void removeBuildFiles(const WCHAR* name) {
  if (recordsFinalPath[0] == 0 && !openRecordsFolder(false)) return;
  removeRecordFile(name);
  removeBuildState(recordsFinalPath, name);  // the quick check's record, in a folder of its own
  size_t length = textLength(name);
  WIN32_FIND_DATAW found;
  HANDLE search = searchFolder(recordsFinalPath, found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const WCHAR* file = found.cFileName;
    bool ofBuild = buildFileInfixAt(file) == (long)length && !isRetiredName(file) &&
                   CompareStringOrdinal(file, (int)length, name, (int)length, TRUE) == CSTR_EQUAL;
    if (ofBuild) removeRecordFile(file);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// --- Composing and reading records ---------------------------------------------

static void appendNumber(WCHAR* text, size_t capacity, uint64_t value) {
  WCHAR digits[24];
  size_t count = 0;
  do {
    digits[count++] = (WCHAR)(W('0') + value % 10);
    value /= 10;
  } while (value != 0);
  WCHAR reversed[24];
  for (size_t i = 0; i < count; i++) reversed[i] = digits[count - 1 - i];
  reversed[count] = 0;
  tryAppendText(text, capacity, reversed);
}

static void appendHexBytes(WCHAR* text, size_t capacity, const unsigned char* bytes, size_t count) {
  WCHAR hex[3] = {0, 0, 0};
  for (size_t i = 0; i < count; i++) {
    hex[0] = (WCHAR)hexDigits[bytes[i] >> 4];
    hex[1] = (WCHAR)hexDigits[bytes[i] & 15];
    tryAppendText(text, capacity, hex);
  }
}

static bool composeRecord(const WCHAR* name, uint64_t unpacked, const FolderIdentity& identity) {
  unsigned char volume[8];
  for (int i = 0; i < 8; i++) volume[i] = (unsigned char)(identity.volume >> (56 - 8 * i));
  recordText[0] = 0;
  bool fits = tryAppendText(recordText, recordCapacity, recordHeading) &&
              tryAppendText(recordText, recordCapacity, W("\ncompany=")) &&
              tryAppendText(recordText, recordCapacity, companyName) &&
              tryAppendText(recordText, recordCapacity, W("\nproduct=")) &&
              tryAppendText(recordText, recordCapacity, productName) &&
              tryAppendText(recordText, recordCapacity, W("\nbuild=")) &&
              tryAppendText(recordText, recordCapacity, name) &&
              tryAppendText(recordText, recordCapacity, W("\nunpacked="));
  appendNumber(recordText, recordCapacity, unpacked);
  fits = fits && tryAppendText(recordText, recordCapacity, W("\nvolume="));
  appendHexBytes(recordText, recordCapacity, volume, sizeof volume);
  fits = fits && tryAppendText(recordText, recordCapacity, W("\nid="));
  appendHexBytes(recordText, recordCapacity, identity.id, sizeof identity.id);
  return fits && tryAppendText(recordText, recordCapacity, W("\n")) && textLength(recordText) + 1 < recordCapacity;
}

// Writes the record text under `name`, never over anything: a failed or cut
// write leaves nothing.
static bool writeRecord(const WCHAR* name) {
  if (!joinPath(recordPath, recordsFinalPath, name)) return false;
  HANDLE file = CreateFileW(recordPath, GENERIC_WRITE | DELETE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = (DWORD)(textLength(recordText) * sizeof(WCHAR));
  DWORD written = 0;
  bool complete = WriteFile(file, recordText, size, &written, NULL) && written == size;
  if (!complete) removeAtClose(file);
  CloseHandle(file);
  return complete;
}

// The value of "key=" on a line of the record text, or NULL; cuts it at its line end.
static WCHAR* recordValue(WCHAR* text, const WCHAR* key) {
  size_t keyLength = textLength(key);
  for (WCHAR* line = text; *line != 0;) {
    WCHAR* end = line;
    while (*end != 0 && *end != W('\n')) end++;
    bool matches = (size_t)(end - line) > keyLength;
    for (size_t i = 0; matches && i < keyLength; i++) matches = line[i] == key[i];
    if (matches && line[keyLength] == W('=')) {
      *end = 0;
      return line + keyLength + 1;
    }
    line = *end != 0 ? end + 1 : end;
  }
  return NULL;
}

static WCHAR* nextValue(WCHAR* previous, const WCHAR* key) {
  return previous != NULL ? recordValue(previous + textLength(previous) + 1, key) : NULL;
}

static bool parseHexBytes(const WCHAR* text, unsigned char* bytes, size_t count) {
  if (text == NULL || textLength(text) != 2 * count) return false;
  for (size_t i = 0; i < 2 * count; i++) {
    WCHAR c = text[i];
    int digit = c >= W('0') && c <= W('9') ? c - W('0') : c >= W('a') && c <= W('f') ? c - W('a') + 10 : -1;
    if (digit < 0) return false;
    bytes[i / 2] = (unsigned char)(i % 2 == 0 ? digit << 4 : bytes[i / 2] | digit);
  }
  return true;
}

static bool parseNumber(const WCHAR* text, uint64_t& value) {
  value = 0;
  if (text == NULL || text[0] == 0) return false;
  for (size_t i = 0; text[i] != 0; i++) {
    if (text[i] < W('0') || text[i] > W('9')) return false;
    value = value * 10 + (uint64_t)(text[i] - W('0'));
  }
  return true;
}

// What the record file `name`, open for reading, says.
static RecordKind readRecord(HANDLE file, const WCHAR* name, BuildRecord& record) {
  record.unpacked = 0;
  DWORD got = 0;
  if (!ReadFile(file, recordText, (DWORD)((recordCapacity - 1) * sizeof(WCHAR)), &got, NULL)) {
    return RecordKind::proofless;
  }
  recordText[got / sizeof(WCHAR)] = 0;
  size_t headingLength = textLength(recordHeading);
  for (size_t i = 0; i < headingLength; i++) {
    if (recordText[i] != recordHeading[i]) return RecordKind::proofless;
  }
  WCHAR* company = recordValue(recordText + headingLength, W("company"));
  WCHAR* product = nextValue(company, W("product"));
  WCHAR* build = nextValue(product, W("build"));
  WCHAR* time = nextValue(build, W("unpacked"));
  if (time == NULL) return RecordKind::proofless;
  if (!textEquals(company, companyName) || !textEquals(product, productName)) return RecordKind::foreign;
  if (!textEquals(build, name) || !isPlainName(build)) return RecordKind::proofless;
  if (CompareStringOrdinal(build, -1, buildName, -1, TRUE) == CSTR_EQUAL) return RecordKind::current;
  WCHAR* volumeText = nextValue(time, W("volume"));
  unsigned char volume[8];
  if (!parseNumber(time, record.unpacked) || !parseHexBytes(volumeText, volume, sizeof volume) ||
      !parseHexBytes(nextValue(volumeText, W("id")), record.identity.id, sizeof record.identity.id)) {
    return RecordKind::proofless;
  }
  record.identity.volume = 0;
  for (unsigned char byte : volume) record.identity.volume = (record.identity.volume << 8) | byte;
  return isRetiredName(name) ? RecordKind::retired : RecordKind::build;
}

// Opens and reads the record `name`; `access` beyond reading keeps `file` open
// for what follows, else it is closed.
static RecordKind lookAtRecord(const WCHAR* name, DWORD access, BuildRecord& record, HANDLE& file) {
  bool isFolder = false;
  if (openOwnEntry(recordsFinalPath, name, GENERIC_READ | access, file, isFolder) != EntryCheck::own) {
    return RecordKind::foreign;  // a link or what cannot be opened now is not looked at
  }
  RecordKind kind = isFolder ? RecordKind::foreign : readRecord(file, name, record);
  if (access == 0 || kind == RecordKind::foreign) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  return kind;
}

// The records of the records folder that removal acts on: this application's
// other builds, retired folders and records that prove nothing; builds the
// most recent first.
static void listRecords() {
  recordCount = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = searchFolder(recordsFinalPath, found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const WCHAR* name = found.cFileName;
    bool otherFile = buildFileInfixAt(name) >= 0 && !isRetiredName(name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || otherFile || recordCount == buildCapacity) continue;
    BuildRecord& record = records[recordCount];
    HANDLE file = INVALID_HANDLE_VALUE;
    record.kind = lookAtRecord(name, 0, record, file);
    if (record.kind == RecordKind::current || record.kind == RecordKind::foreign) continue;
    record.name[0] = 0;
    if (tryAppendText(record.name, buildNameCapacity, name)) recordCount++;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Insertion sort, newest first: a handful of builds.
  for (size_t i = 1; i < recordCount; i++) {
    BuildRecord moved = records[i];
    size_t j = i;
    for (; j > 0 && records[j - 1].unpacked < moved.unpacked; j--) records[j] = records[j - 1];
    records[j] = moved;
  }
}

// --- Builds in use ---------------------------------------------------------------

// A mark that cannot be looked at counts as one.
static bool markExists(const WCHAR* name) {
  if (name[0] == 0) return false;
  HANDLE mark = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (mark != NULL) {
    CloseHandle(mark);
    return true;
  }
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

static bool tryLock(const WCHAR* name, HANDLE& lock) {
  lock = NULL;
  if (name[0] == 0) return true;
  lock = CreateMutexW(NULL, FALSE, name);
  if (lock == NULL) return false;
  DWORD waited = WaitForSingleObject(lock, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
  CloseHandle(lock);
  lock = NULL;
  return false;
}

static void releaseBuild(HANDLE locks[2]) {
  for (int i = 1; i >= 0; i--) {
    if (locks[i] == NULL) continue;
    ReleaseMutex(locks[i]);
    CloseHandle(locks[i]);
    locks[i] = NULL;
  }
}

// The build's extraction locks, both names, taken without waiting; false
// when another launcher has one or the build is in use. The marks are looked
// for under the locks: a launcher makes its marks before it lets its locks
// go, so a start that ran meanwhile cannot slip in between the two looks.
static bool takeIdleBuild(const WCHAR* name, HANDLE locks[2]) {
  locks[0] = locks[1] = NULL;
  BuildObjectNames lockNames, markNames;
  if (!nameBuildObjects(lockNames, extractionLockPrefix, name) || !nameBuildObjects(markNames, buildInUsePrefix, name)) {
    return false;
  }
  bool taken = tryLock(lockNames.byIdentity, locks[0]) && tryLock(lockNames.bySpelling, locks[1]) &&
               !markExists(markNames.byIdentity) && !markExists(markNames.bySpelling);
  if (!taken) releaseBuild(locks);
  return taken;
}

void markBuildInUse() {
  BuildObjectNames marks;
  if (!nameBuildObjects(marks, buildInUsePrefix, buildName)) return;
  inUseMarks[0] = CreateEventW(NULL, TRUE, FALSE, marks.byIdentity);
  if (marks.bySpelling[0] != 0) inUseMarks[1] = CreateEventW(NULL, TRUE, FALSE, marks.bySpelling);
}

void recordBuild() {
  // Only a folder this start creates is known to be a launcher's.
  if (parentFinalPath[0] == 0 || !CreateDirectoryW(targetDirectory, NULL) || !openRecordsFolder(true)) return;
  HANDLE folder = INVALID_HANDLE_VALUE;
  bool isFolder = false;
  if (openOwnEntry(parentFinalPath, buildName, SYNCHRONIZE, folder, isFolder) != EntryCheck::own) return;
  FolderIdentity identity;
  bool identified = isFolder && identityOf(folder, identity);
  CloseHandle(folder);
  if (!identified) return;  // a file system without stable IDs: the build is never removed
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  removeBuildFiles(buildName);  // those of an earlier folder of this name
  if (composeRecord(buildName, ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime, identity)) {
    writeRecord(buildName);
  }
}

// --- Removal -------------------------------------------------------------------------

static bool renameFolder(HANDLE folder, const WCHAR* newName) {
  FILE_RENAME_INFO* rename = (FILE_RENAME_INFO*)renameInformation;
  WCHAR* name = rename->FileName;
  if (!joinPath(name, parentFinalPath, newName)) return false;
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = NULL;
  rename->FileNameLength = (DWORD)(textLength(name) * sizeof(WCHAR));
  return SetFileInformationByHandle(folder, FileRenameInfo, rename,
                                    (DWORD)(sizeof(FILE_RENAME_INFO) + rename->FileNameLength)) != FALSE;
}

// Removes the content of the retired folder open as `folder`, then it and its record.
static void removeRetired(HANDLE folder, const WCHAR* name, HANDLE program) {
  bool gone = joinPath(treePath, parentFinalPath, name) && removeFolderTree(folder, treePath, program);
  CloseHandle(folder);  // the folder goes here
  if (gone) removeRecordFile(name);
}

// Renames the build's folder, open as `folder`, to a retired name with a
// record of its own, and lets the build's name go; false when it stays.
static bool retire(HANDLE folder, const BuildRecord& record) {
  WCHAR random[12];
  generateRandomName(random);
  retiredName[0] = 0;
  if (!tryAppendText(retiredName, buildNameCapacity, record.name) ||
      !tryAppendText(retiredName, buildNameCapacity, retiredSuffix) ||
      !tryAppendText(retiredName, buildNameCapacity, random) ||
      !composeRecord(retiredName, record.unpacked, record.identity) || !writeRecord(retiredName)) {
    return false;
  }
  if (!renameFolder(folder, retiredName)) {
    removeRecordFile(retiredName);
    return false;
  }
  removeBuildFiles(record.name);
  return true;
}

// Acts on one listed record, under its build's locks: the folder it names
// goes when it is the recorded one; a record that proves nothing goes alone.
static void removeRecorded(const BuildRecord& listed, HANDLE program) {
  HANDLE locks[2];
  if (!takeIdleBuild(listed.name, locks)) return;
  BuildRecord record = listed;
  HANDLE file = INVALID_HANDLE_VALUE;
  RecordKind kind = lookAtRecord(listed.name, DELETE | FILE_WRITE_ATTRIBUTES, record, file);
  if (kind == RecordKind::proofless) removeAtClose(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // Looked at again under the locks: what changed meanwhile waits for the next start.
  if (kind != listed.kind || (kind != RecordKind::build && kind != RecordKind::retired)) {
    releaseBuild(locks);
    return;
  }
  HANDLE folder = INVALID_HANDLE_VALUE;
  bool isFolder = false;
  EntryCheck check = openOwnEntry(parentFinalPath, record.name,
                                  DELETE | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE, folder, isFolder);
  FolderIdentity identity;
  bool recorded = check == EntryCheck::own && isFolder && identityOf(folder, identity) &&
                  sameIdentity(identity, record.identity);
  if (check == EntryCheck::missing) {
    removeBuildFiles(record.name);  // the folder is gone already
  } else if (check != EntryCheck::unopened && !recorded) {
    removeRecordFile(record.name);  // another folder, a file or a link took its name: left alone
  }
  if (!recorded) {
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    releaseBuild(locks);
    return;
  }
  if (kind == RecordKind::retired) {
    removeRetired(folder, record.name, program);
    releaseBuild(locks);
    return;
  }
  if (!retire(folder, record)) {
    CloseHandle(folder);
    releaseBuild(locks);
    return;
  }
  // The retired folder's locks, while its content goes, so that no other
  // start works on it at the same time; the build's name is free again.
  HANDLE retiredLocks[2];
  bool held = takeIdleBuild(retiredName, retiredLocks);
  releaseBuild(locks);
  removeRetired(folder, retiredName, program);
  if (held) releaseBuild(retiredLocks);
}

void removeOldBuilds(uint32_t keep, HANDLE program) {
  if (parentFinalPath[0] == 0 || !openRecordsFolder(false)) return;
  listRecords();
  // What earlier starts left first, then the builds past the kept ones, the oldest first.
  for (size_t i = 0; i < recordCount; i++) {
    if (records[i].kind == RecordKind::build) continue;
    if (programHasEnded(program)) return;
    removeRecorded(records[i], program);
  }
  uint32_t builds = 0;
  for (size_t i = 0; i < recordCount; i++) builds += records[i].kind == RecordKind::build ? 1 : 0;
  for (size_t i = recordCount; i > 0 && builds > keep; i--) {
    if (records[i - 1].kind != RecordKind::build) continue;
    if (programHasEnded(program)) return;
    removeRecorded(records[i - 1], program);
    builds--;
  }
}
