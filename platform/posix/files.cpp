// Files and directories over POSIX: CreateFileW, GetFileSize, WriteFile and
// CreateDirectoryW, with the failures tests inject and the calls they read back.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "internal.h"

namespace native {

// Carries out Win32 file calls with POSIX descriptors kept in the handle table. CreateFileW maps
// the Windows path, opens it and stores descriptor, access and path in a handle object;
// GetFileSize, GetFileTime, WriteFile and ReadFile find that object again through findHandle. The
// static state here steers and observes these calls: tests set failures beforehand, the calls
// consult them and count themselves, and the tests read the counts afterwards. Counts and injected
// failures are cleared separately, by clearFileRecords and resetFiles.
static int writeCalls;
static int opensForWriting;
static int opensForReading;
static int readCalls;
static int writeFailCountdown;  // 0: no failure pending
static DWORD writeFailError;
static int readFailCountdown;  // 0: no failure pending
static DWORD readFailError;
static std::map<std::u16string, DWORD> refusedDirectories;
static std::vector<std::string> protectedFolders;  // POSIX paths
static std::vector<DirectoryCall> directoryRecord;

// Arms one failure, counted from now: with nth 2 the next WriteFile lowers the countdown to 1 and
// proceeds, the one after reaches 0 and fails, and later ones run normally. An nth of zero or less
// disarms it.
void failWriteFileAt(int nth, DWORD error) {
  writeFailCountdown = nth > 0 ? nth : 0;
  writeFailError = error;
}

// Works like failWriteFileAt, except that error 0 is meaningful: the chosen read then succeeds
// with zero bytes, as at the end of a file.
void failReadFileAt(int nth, DWORD error) {
  readFailCountdown = nth > 0 ? nth : 0;
  readFailError = error;
}

// The path is kept exactly as given, so it must match the string later passed to CreateDirectoryW
// unit for unit. Error 0 withdraws a refusal.
void refuseDirectory(const std::u16string& path, DWORD error) {
  if (error == 0) refusedDirectories.erase(path);
  else refusedDirectories[path] = error;
}

// Stores the mapped form because writeProtected compares POSIX paths. A folder that mapPath
// rejects adds nothing.
void writeProtect(const std::u16string& folder) {
  std::string posix;
  DWORD error = 0;
  if (mapPath(folder.c_str(), posix, error)) protectedFolders.push_back(posix);
}

bool writeProtected(const std::string& posixPath) {
  for (const std::string& folder : protectedFolders) {
    // The prefix must end at a path boundary: /a/b covers itself and /a/b/c, but not /a/bc.
    if (posixPath.compare(0, folder.size(), folder) == 0 &&
        (posixPath.size() == folder.size() || posixPath[folder.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// The reference is to the live record, so later CreateDirectoryW calls extend it and
// clearFileRecords empties it.
const std::vector<DirectoryCall>& directoryCalls() { return directoryRecord; }
int writeFileCalls() { return writeCalls; }
int fileOpensForWriting() { return opensForWriting; }
int fileOpensForReading() { return opensForReading; }
int readFileCalls() { return readCalls; }

void clearFileRecords() {
  writeCalls = 0;
  opensForWriting = 0;
  opensForReading = 0;
  readCalls = 0;
  directoryRecord.clear();
}

// Leaves the counters and the directory record alone, so they can still be read after the failures
// are lifted.
void resetFiles() {
  writeFailCountdown = 0;
  writeFailError = 0;
  readFailCountdown = 0;
  readFailError = 0;
  refusedDirectories.clear();
  protectedFolders.clear();
}

static HANDLE failOpen(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace native

using namespace native;

// With FILE_FLAG_BACKUP_SEMANTICS a directory opens too; with
// FILE_FLAG_OPEN_REPARSE_POINT a symbolic link opens as itself (its
// attributes show a reparse point), as Windows opens a link or junction. A
// handle with no data access (DELETE, the attributes) reads and writes nothing.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flagsAndAttributes,
                   HANDLE) {
  // Counted before anything can fail, so refused opens are included. An open for both reading and
  // writing counts as writing alone.
  if ((access & GENERIC_WRITE) != 0) opensForWriting++;
  else if ((access & GENERIC_READ) != 0) opensForReading++;
  noteFileOperation(name);
  std::string path;
  DWORD error = 0;
  if (!mapPath(name, path, error)) return failOpen(error);
  bool reads = (access & GENERIC_READ) != 0;
  bool writes = (access & GENERIC_WRITE) != 0;
  if (writes && writeProtected(path)) return failOpen(ERROR_WRITE_PROTECT);
  bool directoriesToo = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  bool linkItself = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  // O_PATH gives a descriptor that names the object without opening its data, which is enough for
  // fstat and needs no read permission on the file.
  if (!reads && !writes) flags = O_CLOEXEC | O_PATH;
  if (linkItself) flags |= O_NOFOLLOW;
  int descriptor = -1;
  bool existed = false;
  if (disposition == CREATE_ALWAYS) {
    // Exclusive first, so that replacing an existing file is known and
    // reported as Windows does (success with ERROR_ALREADY_EXISTS).
    descriptor = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0 && errno == EEXIST) {
      existed = true;
      // O_CREAT is left out here, so if the file vanishes between the two opens this fails instead
      // of creating one and reporting it as replaced.
      descriptor = open(path.c_str(), flags | O_TRUNC);
    }
  } else if (disposition == CREATE_NEW) {
    // O_EXCL makes the existence test and the creation a single step, so two callers cannot both
    // create the file.
    descriptor = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0 && errno == EEXIST) return failOpen(ERROR_FILE_EXISTS);
  } else if (disposition == OPEN_EXISTING) {
    descriptor = open(path.c_str(), flags);
    // A link opened as itself has no data to read: the handle is the link's.
    if (descriptor < 0 && errno == ELOOP && linkItself) descriptor = open(path.c_str(), O_CLOEXEC | O_PATH | O_NOFOLLOW);
    // A directory opened for reading lists nothing through ReadFile, but opens.
    if (descriptor < 0 && errno == EISDIR && directoriesToo) descriptor = open(path.c_str(), O_CLOEXEC | O_PATH | (flags & O_NOFOLLOW));
  } else {
    return failOpen(errorInvalidParameter);
  }
  if (descriptor < 0) return failOpen(errorForFile(errno, path));
  struct stat status;
  // POSIX lets a directory be opened read-only, so the type has to be checked afterwards. Asking
  // the descriptor, not the path, examines the very object that was opened.
  if (fstat(descriptor, &status) != 0 || (S_ISDIR(status.st_mode) && !directoriesToo)) {
    close(descriptor);
    return failOpen(ERROR_ACCESS_DENIED);  // a directory is no file
  }
  // The handle is made only once nothing more can fail, so a failed open leaves no entry in the
  // table. From here the descriptor belongs to the object, and CloseHandle closes it.
  HANDLE handle = newHandle(fileHandle);
  HandleObject* object = findHandle(handle, fileHandle);
  object->descriptor = descriptor;
  object->access = access;
  object->path = path;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  HandleObject* object = findHandle(file, fileHandle);
  if (object == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  struct stat status;
  if (fstat(object->descriptor, &status) != 0) {
    SetLastError(errorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  // The size is split into two 32-bit halves: 5368709120 bytes (0x140000000) gives high 1 and low
  // 1073741824.
  uint64_t size = (uint64_t)status.st_size;
  if (sizeHigh != NULL) *sizeHigh = (DWORD)(size >> 32);
  DWORD low = (DWORD)size;
  // A real size with this low part is told from a failure by the last error.
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  HandleObject* object = findHandle(file, fileHandle);
  if (object == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat status;
  if (fstat(object->descriptor, &status) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  // POSIX keeps no creation time: the change time stands in for it.
  if (creation != NULL) *creation = fileTimeOf(status.st_ctim);
  if (lastAccess != NULL) *lastAccess = fileTimeOf(status.st_atim);
  if (lastWrite != NULL) *lastWrite = fileTimeOf(status.st_mtim);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  writeCalls++;
  noteWriteForClock();
  if (written != NULL) *written = 0;
  // Tested before the handle and access checks, so a call that would fail anyway also uses up the
  // countdown.
  if (writeFailCountdown > 0 && --writeFailCountdown == 0) {
    SetLastError(writeFailError);
    return FALSE;
  }
  HandleObject* object = findHandle(file, fileHandle);
  if (object == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped != NULL) {
    SetLastError(errorInvalidParameter);
    return FALSE;
  }
  if ((object->access & GENERIC_WRITE) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const unsigned char* bytes = (const unsigned char*)buffer;
  DWORD done = 0;
  while (done < count) {
    // write may accept fewer bytes than asked. If it takes 6 of 10, the next round passes bytes +
    // 6 and a count of 4. A count of 0 skips the loop and succeeds.
    ssize_t result = write(object->descriptor, bytes + done, count - done);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      // A result of 0 sets no errno, so it gets a fixed error; otherwise the loop could spin
      // without progress.
      SetLastError(result == 0 ? ERROR_DISK_FULL : errorFromErrno(errno));
      if (written != NULL) *written = done;
      return FALSE;
    }
    done += (DWORD)result;
  }
  if (written != NULL) *written = done;
  return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
  readCalls++;
  noteReadForClock();
  if (read != NULL) *read = 0;
  if (readFailCountdown > 0 && --readFailCountdown == 0) {
    if (readFailError == 0) return TRUE;
    SetLastError(readFailError);
    return FALSE;
  }
  HandleObject* object = findHandle(file, fileHandle);
  if (object == NULL || overlapped != NULL) {
    SetLastError(object == NULL ? ERROR_INVALID_HANDLE : errorInvalidParameter);
    return FALSE;
  }
  if ((object->access & GENERIC_READ) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  while (done < count) {
    // The parameter named read hides the POSIX function, hence the leading colons.
    ssize_t result = ::read(object->descriptor, (unsigned char*)buffer + done, count - done);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) {
      SetLastError(errorFromErrno(errno));
      return FALSE;
    }
    if (result == 0) break;  // the end of the file
    done += (DWORD)result;
  }
  // Reaching the end early is still success: asking for 10 bytes with 4 left returns TRUE with 4,
  // and the next call returns TRUE with 0.
  if (read != NULL) *read = done;
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  std::u16string windowsPath = path != NULL ? path : u"";
  noteFileOperation(path);
  // Stays 0 unless a step below fails, and alone decides both the record and the result.
  DWORD error = 0;
  auto refused = refusedDirectories.find(windowsPath);
  std::string posix;
  // An injected refusal comes before the path is mapped, so the disk is not touched.
  if (refused != refusedDirectories.end()) {
    error = refused->second;
  } else if (mapPath(path, posix, error)) {
    struct stat status;
    if (writeProtected(posix)) {
      // An existing path reports that it exists even under protection, so callers that accept this
      // error for a folder already there keep working.
      error = stat(posix.c_str(), &status) == 0 ? ERROR_ALREADY_EXISTS : ERROR_WRITE_PROTECT;
    } else if (mkdir(posix.c_str(), 0777) != 0) {
      // A missing parent shows as ENOENT, a file in the way of one as ENOTDIR.
      error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno);
    }
  }
  // Every outcome is recorded, refusals and unmappable paths included, with the path as the caller
  // wrote it.
  directoryRecord.push_back(DirectoryCall{windowsPath, error == 0, error});
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
