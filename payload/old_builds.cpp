// A record is UTF-16 text, one "key=value" a line after its first line:
//   Quarlo build
//   company=<CompanyName>
//   product=<ProductName>
//   build=<the build directory's name>
//   unpacked=<FILETIME count of its first unpacking, decimal>
// Removal renames a build directory first and deletes it after: on Windows
// the rename fails while any program holds a file in it open, and a rename
// cut short by a crash leaves a retired name that the next start removes.
#include "old_builds.h"

#include "../resources/constants.h"
#include "../core/buffers.h"
#include "../core/text.h"
#include "../run/identity.h"
#include "build_state.h"
#include "lock.h"

static const size_t nameCapacity = MAX_PATH;  // one path component
static const size_t buildCapacity = 256;      // records looked at per start; the rest at later starts
static const size_t recordCapacity = 4096;    // units of a record's text
static const size_t randomLength = 11;

static const WCHAR recordHeading[] = W("Quarlo build");

struct BuildRecord {
  uint64_t unpacked;
  WCHAR name[nameCapacity];
};

static WCHAR parentFolder[pathCapacity];
static WCHAR buildName[nameCapacity];
static WCHAR recordsFolder[pathCapacity];
static WCHAR recordPath[pathCapacity];
static WCHAR candidatePath[pathCapacity];
static WCHAR retiredPath[pathCapacity];
static WCHAR removalPath[pathCapacity];
static WCHAR searchPattern[pathCapacity];
static WCHAR recordText[recordCapacity];
static WCHAR objectName[directoryObjectNameCapacity];
static BuildRecord builds[buildCapacity];
static size_t buildCount;
static HANDLE inUseMark;  // open until the process ends

// Appends without ending the process: removal is never worth a failed start.
static bool appendBounded(WCHAR* buffer, size_t capacity, const WCHAR* text) {
  size_t at = textLength(buffer);
  size_t length = textLength(text);
  if (at + length + 1 > capacity) return false;
  for (size_t i = 0; i <= length; i++) buffer[at + i] = text[i];
  return true;
}

static bool joinPath(WCHAR* out, const WCHAR* folder, const WCHAR* name) {
  out[0] = 0;
  return appendBounded(out, pathCapacity, folder) && appendBounded(out, pathCapacity, W("\\")) &&
         appendBounded(out, pathCapacity, name);
}

// The parent folder and the last component of the target directory.
static bool splitTarget() {
  size_t length = textLength(targetDirectory);
  while (length > 0 && targetDirectory[length - 1] == W('\\')) length--;
  size_t cut = length;
  while (cut > 0 && targetDirectory[cut - 1] != W('\\')) cut--;
  if (cut < 2 || length - cut + 1 > nameCapacity) return false;
  for (size_t i = 0; i < cut - 1; i++) parentFolder[i] = targetDirectory[i];
  parentFolder[cut - 1] = 0;
  for (size_t i = cut; i < length; i++) buildName[i - cut] = targetDirectory[i];
  buildName[length - cut] = 0;
  return joinPath(recordsFolder, parentFolder, buildRecordsFolder);
}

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
  appendBounded(text, capacity, reversed);
}

static bool composeRecord() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  recordText[0] = 0;
  bool fits = appendBounded(recordText, recordCapacity, recordHeading) &&
              appendBounded(recordText, recordCapacity, W("\ncompany=")) &&
              appendBounded(recordText, recordCapacity, companyName) &&
              appendBounded(recordText, recordCapacity, W("\nproduct=")) &&
              appendBounded(recordText, recordCapacity, productName) &&
              appendBounded(recordText, recordCapacity, W("\nbuild=")) &&
              appendBounded(recordText, recordCapacity, buildName) &&
              appendBounded(recordText, recordCapacity, W("\nunpacked="));
  appendNumber(recordText, recordCapacity, ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime);
  return fits && appendBounded(recordText, recordCapacity, W("\n"));
}

void recordBuild() {
  if (!splitTarget()) return;
  if (nameDirectoryObject(objectName, buildInUsePrefix, targetDirectory)) {
    inUseMark = CreateEventW(NULL, TRUE, FALSE, objectName);
  }
  if (CreateDirectoryW(recordsFolder, NULL)) SetFileAttributesW(recordsFolder, FILE_ATTRIBUTE_HIDDEN);
  if (!joinPath(recordPath, recordsFolder, buildName) || !composeRecord()) return;
  // CREATE_NEW: the first unpacking's record stays, and with it its time.
  HANDLE file = CreateFileW(recordPath, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, recordText, (DWORD)(textLength(recordText) * sizeof(WCHAR)), &written, NULL);
  CloseHandle(file);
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

// A name a record may give: one plain component, never "." or "..".
static bool plainComponent(const WCHAR* name) {
  bool onlyDots = true;
  for (size_t i = 0; name[i] != 0; i++) {
    if (name[i] == W('\\') || name[i] == W('/') || name[i] == W(':')) return false;
    if (name[i] != W('.')) onlyDots = false;
  }
  return name[0] != 0 && !onlyDots;
}

// Reads the record at recordPath; true for a build of this application other than the current one.
static bool readRecord(const WCHAR* fileName, uint64_t& unpacked) {
  HANDLE file = CreateFileW(recordPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  BOOL read = ReadFile(file, recordText, (DWORD)((recordCapacity - 1) * sizeof(WCHAR)), &got, NULL);
  CloseHandle(file);
  if (!read) return false;
  recordText[got / sizeof(WCHAR)] = 0;
  size_t headingLength = textLength(recordHeading);
  for (size_t i = 0; i < headingLength; i++) {
    if (recordText[i] != recordHeading[i]) return false;
  }
  WCHAR* rest = recordText + headingLength;
  WCHAR* company = recordValue(rest, W("company"));
  WCHAR* product = company != NULL ? recordValue(company + textLength(company) + 1, W("product")) : NULL;
  WCHAR* build = product != NULL ? recordValue(product + textLength(product) + 1, W("build")) : NULL;
  WCHAR* time = build != NULL ? recordValue(build + textLength(build) + 1, W("unpacked")) : NULL;
  if (time == NULL || !textEquals(company, companyName) || !textEquals(product, productName)) return false;
  if (!textEquals(build, fileName) || !plainComponent(build) || compareTextNoCase(build, buildName) == 0) return false;
  unpacked = 0;
  for (size_t i = 0; time[i] != 0; i++) {
    if (time[i] < W('0') || time[i] > W('9')) return false;
    unpacked = unpacked * 10 + (uint64_t)(time[i] - W('0'));
  }
  return true;
}

// The first entry of a folder, or INVALID_HANDLE_VALUE.
static HANDLE searchFolder(const WCHAR* folder, WIN32_FIND_DATAW& found) {
  searchPattern[0] = 0;
  if (!appendBounded(searchPattern, pathCapacity, folder) || !appendBounded(searchPattern, pathCapacity, W("\\*"))) {
    return INVALID_HANDLE_VALUE;
  }
  return FindFirstFileW(searchPattern, &found);
}

// The records of this application's other builds, the most recent first.
static void listBuilds() {
  buildCount = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = searchFolder(recordsFolder, found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || buildCount == buildCapacity) continue;
    uint64_t unpacked = 0;
    if (!joinPath(recordPath, recordsFolder, found.cFileName) || !readRecord(found.cFileName, unpacked)) continue;
    BuildRecord& build = builds[buildCount++];
    build.unpacked = unpacked;
    copyText(build.name, nameCapacity, found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Insertion sort, newest first: a handful of builds.
  for (size_t i = 1; i < buildCount; i++) {
    BuildRecord moved = builds[i];
    size_t j = i;
    for (; j > 0 && builds[j - 1].unpacked < moved.unpacked; j--) builds[j] = builds[j - 1];
    builds[j] = moved;
  }
}

static bool isDotEntry(const WCHAR* name) {
  return name[0] == W('.') && (name[1] == 0 || (name[1] == W('.') && name[2] == 0));
}

static void removeEntryAt(size_t length, DWORD attributes);

// Removes the directory at removalPath[0, length) and everything in it.
static void removeTreeAt(size_t length) {
  removalPath[length] = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = searchFolder(removalPath, found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (isDotEntry(found.cFileName)) continue;
      removalPath[length] = 0;
      if (!appendBounded(removalPath, pathCapacity, W("\\")) ||
          !appendBounded(removalPath, pathCapacity, found.cFileName)) {
        continue;
      }
      removeEntryAt(textLength(removalPath), found.dwFileAttributes);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  removalPath[length] = 0;
  RemoveDirectoryW(removalPath);
}

// Removes what is at removalPath[0, length). A link or reparse point is
// removed itself, never followed.
static void removeEntryAt(size_t length, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RemoveDirectoryW(removalPath);
    else DeleteFileW(removalPath);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    removeTreeAt(length);
  } else {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(removalPath, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(removalPath);
  }
}

// A build folder may itself be a link (a junction left where it was moved
// away): then only the link goes.
static void removeTree(const WCHAR* path) {
  removalPath[0] = 0;
  if (!appendBounded(removalPath, pathCapacity, path)) return;
  DWORD attributes = GetFileAttributesW(removalPath);
  if (attributes != INVALID_FILE_ATTRIBUTES) removeEntryAt(textLength(removalPath), attributes);
}

// A build's application runs while its launcher's mark exists; a mark that
// cannot be looked at counts as one.
static bool buildInUse(const WCHAR* directory) {
  if (!nameDirectoryObject(objectName, buildInUsePrefix, directory)) return true;
  HANDLE mark = OpenEventW(SYNCHRONIZE, FALSE, objectName);
  if (mark != NULL) {
    CloseHandle(mark);
    return true;
  }
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

// The candidate's extraction lock, taken without waiting; NULL when another
// launcher has it or the build is in use. The mark is looked for under the
// lock: a launcher makes it before it lets its lock go, so a start that ran
// meanwhile cannot slip in between the two looks.
static HANDLE takeIdleBuild(const WCHAR* directory) {
  if (!nameDirectoryObject(objectName, extractionLockPrefix, directory)) return NULL;
  HANDLE lock = CreateMutexW(NULL, FALSE, objectName);
  if (lock == NULL) return NULL;
  DWORD waited = WaitForSingleObject(lock, 0);
  bool taken = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  if (taken && !buildInUse(directory)) return lock;
  if (taken) ReleaseMutex(lock);
  CloseHandle(lock);
  return NULL;
}

static void removeBuild(const BuildRecord& build) {
  if (!joinPath(candidatePath, parentFolder, build.name) || !joinPath(recordPath, recordsFolder, build.name)) return;
  HANDLE lock = takeIdleBuild(candidatePath);
  if (lock == NULL) return;
  WCHAR random[12];
  generateRandomName(random);
  retiredPath[0] = 0;
  bool named = appendBounded(retiredPath, pathCapacity, candidatePath) &&
               appendBounded(retiredPath, pathCapacity, retiredSuffix) && appendBounded(retiredPath, pathCapacity, random);
  bool retired = named && MoveFileExW(candidatePath, retiredPath, 0);
  DWORD error = retired ? 0 : GetLastError();
  // The record goes while the lock is held, so a launcher of that build
  // that starts now writes its own record after this.
  if (retired || (named && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))) {
    DeleteFileW(recordPath);
    removeBuildState(recordsFolder, build.name);
  }
  ReleaseMutex(lock);
  CloseHandle(lock);
  if (retired) removeTree(retiredPath);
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

static void removeRetiredDirectories() {
  WIN32_FIND_DATAW found;
  HANDLE search = searchFolder(parentFolder, found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if (isRetiredName(found.cFileName) && joinPath(candidatePath, parentFolder, found.cFileName)) {
      removeTree(candidatePath);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void removeOldBuilds(uint32_t keep) {
  if (!splitTarget()) return;
  removeRetiredDirectories();
  listBuilds();
  for (size_t i = keep; i < buildCount; i++) removeBuild(builds[i]);
}
