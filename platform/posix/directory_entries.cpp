// Listing, renaming and removing directory entries by path: FindFirstFileW
// and its kin, MoveFileExW, DeleteFileW, RemoveDirectoryW and the attribute
// calls. A listed entry carries its attributes, size and times. A symbolic
// link shows as a reparse point, and removing it removes the link, never what
// it names, as on Windows. And the renames tests refuse or end the process
// after (refuseMove, crashAfterMove), which file_information.cpp's renames by
// handle obey.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "internal.h"

namespace native {

static std::map<std::u16string, DWORD> refusedMoves;
static bool crashAfterRename;
static std::set<std::string> hiddenPaths;  // POSIX paths given FILE_ATTRIBUTE_HIDDEN
static std::function<void()> beforeListing;

void atNextListing(const std::function<void()>& change) { beforeListing = change; }

// A refusal is not used up by the move it stops: it holds until error 0 lifts it or
// resetDirectoryEntries clears the map.
void refuseMove(const std::u16string& from, DWORD error) {
  if (error == 0) refusedMoves.erase(from);
  else refusedMoves[from] = error;
}

void crashAfterMove(bool crash) { crashAfterRename = crash; }

DWORD refusedMoveOf(const std::string& posixSource) {
  for (const auto& [from, error] : refusedMoves) {
    if (toPosixPath(from) == posixSource) return error;
  }
  return 0;
}

void endAfterMoveWhenAsked() {
  if (!crashAfterRename) return;
  fflush(NULL);
  _exit(crashExitCode);
}

void resetDirectoryEntries() {
  refusedMoves.clear();
  crashAfterRename = false;
  hiddenPaths.clear();
  beforeListing = nullptr;
}

// lstat looks at the entry itself, so a link whose target is missing still counts as found.
// INVALID_FILE_ATTRIBUTES has every bit set, so a caller must check found before it believes a
// single bit. errno from a failed lstat is left for the caller.
static DWORD attributesOf(const std::string& path, bool& found) {
  struct stat link;
  found = lstat(path.c_str(), &link) == 0;
  if (!found) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = 0;
  struct stat target;
  bool isLink = S_ISLNK(link.st_mode);
  if (isLink) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // A link to a directory is a directory link, as a junction is.
  if (S_ISDIR(link.st_mode) || (isLink && stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  }
  // access follows links and would answer for the target, hence links are left out. A directory is
  // not marked read-only here either.
  if (!isLink && access(path.c_str(), W_OK) != 0 && !S_ISDIR(link.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (hiddenPaths.count(path) != 0) attributes |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL is valid only alone: a plain writable file ends with 0 and becomes
  // NORMAL, while a hidden one stays just HIDDEN.
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

static bool fillFound(HandleObject* search, WIN32_FIND_DATAW* found) {
  DIR* entries = (DIR*)search->entries;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(entries);
    if (entry == NULL) return false;
    std::u16string name = fromUtf8(entry->d_name);
    if (name.size() >= MAX_PATH) continue;  // not listed, as a name past the classic limit would not be
    *found = WIN32_FIND_DATAW{};
    bool exists = false;
    std::string path = toUtf8(search->name) + "/" + entry->d_name;
    found->dwFileAttributes = attributesOf(path, exists);
    if (!exists) continue;  // removed meanwhile
    // What a link names, as the system reports a file through a link; a
    // dangling one, the link itself.
    struct stat status;
    if (stat(path.c_str(), &status) == 0 || lstat(path.c_str(), &status) == 0) {
      if ((found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        found->nFileSizeHigh = (DWORD)((uint64_t)status.st_size >> 32);
        found->nFileSizeLow = (DWORD)status.st_size;
      }
      found->ftCreationTime = fileTimeOf(status.st_ctim);
      found->ftLastAccessTime = fileTimeOf(status.st_atim);
      found->ftLastWriteTime = fileTimeOf(status.st_mtim);
    }
    std::copy(name.begin(), name.end(), found->cFileName);
    found->cFileName[name.size()] = 0;
    return true;
  }
}

}  // namespace native

using namespace native;

// Only the pattern "<folder>\*" is implemented: every entry, "." and ".." included.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found) {
  noteFileOperation(pattern);
  if (beforeListing) {
    std::function<void()> change = beforeListing;
    beforeListing = nullptr;
    change();
  }
  std::u16string text = pattern != NULL ? pattern : u"";
  if (text.size() < 2 || text.compare(text.size() - 2, 2, u"\\*") != 0) {
    SetLastError(errorInvalidParameter);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string folder = text.substr(0, text.size() - 2);
  std::string path;
  DWORD error = 0;
  if (!mapPath(folder.c_str(), path, error)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  DIR* entries = opendir(path.c_str());
  if (entries == NULL) {
    SetLastError(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorForFile(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = newHandle(searchHandle);
  HandleObject* search = findHandle(handle, searchHandle);
  search->entries = entries;
  search->name = fromUtf8(path.c_str());
  if (!fillFound(search, found)) {
    CloseHandle(handle);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Only the standard and the basic levels; the basic one leaves the short name
// empty, which this implementation never fills anyway. No filter, no flags but
// FIND_FIRST_EX_LARGE_FETCH, which only asks for larger batches.
HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found, FINDEX_SEARCH_OPS search,
                        LPVOID filter, DWORD flags) {
  if ((level != FindExInfoStandard && level != FindExInfoBasic) || search != FindExSearchNameMatch ||
      filter != NULL || (flags & ~FIND_FIRST_EX_LARGE_FETCH) != 0) {
    SetLastError(errorInvalidParameter);
    return INVALID_HANDLE_VALUE;
  }
  return FindFirstFileW(pattern, (WIN32_FIND_DATAW*)found);
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* found) {
  HandleObject* search = findHandle(handle, searchHandle);
  if (search == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!fillFound(search, found)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (findHandle(handle, searchHandle) == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

// The argument is evaluated before the call, so callers can pass a code made from errno straight
// after the system call that failed.
static BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL DeleteFileW(LPCWSTR path) {
  noteFileOperation(path);
  std::string posix;
  DWORD error = 0;
  if (!mapPath(path, posix, error)) return failWith(error);
  if (writeProtected(posix)) return failWith(ERROR_WRITE_PROTECT);
  struct stat status;
  if (lstat(posix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  bool found = false;
  if ((attributesOf(posix, found) & FILE_ATTRIBUTE_READONLY) != 0 && found) return failWith(ERROR_ACCESS_DENIED);
  if (unlink(posix.c_str()) != 0) return failWith(errorForFile(errno, posix));
  hiddenPaths.erase(posix);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  noteFileOperation(path);
  std::string posix;
  DWORD error = 0;
  if (!mapPath(path, posix, error)) return failWith(error);
  if (writeProtected(posix)) return failWith(ERROR_WRITE_PROTECT);
  struct stat status;
  if (lstat(posix.c_str(), &status) != 0) return failWith(errorForFile(errno, posix));
  if (S_ISLNK(status.st_mode)) {
    // A directory link goes, what it names stays; a link to a file is no directory.
    bool found = false;
    if ((attributesOf(posix, found) & FILE_ATTRIBUTE_DIRECTORY) == 0) return failWith(errorInvalidName);
    if (unlink(posix.c_str()) != 0) return failWith(errorFromErrno(errno));
    return TRUE;
  }
  if (rmdir(posix.c_str()) != 0) {
    return failWith(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                    : errno == ENOTDIR                    ? errorInvalidName
                                                          : errorForFile(errno, posix));
  }
  hiddenPaths.erase(posix);
  return TRUE;
}

// Of the flags only MOVEFILE_REPLACE_EXISTING counts: without it an existing
// target is refused; with it a file takes the place of a file, never of a
// folder.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  noteFileOperation(from);
  auto refused = refusedMoves.find(from != NULL ? from : u"");
  if (refused != refusedMoves.end()) return failWith(refused->second);
  std::string source, target;
  DWORD error = 0;
  if (!mapPath(from, source, error) || !mapPath(to, target, error)) return failWith(error);
  if (writeProtected(source) || writeProtected(target)) return failWith(ERROR_WRITE_PROTECT);
  struct stat status;
  if (lstat(source.c_str(), &status) != 0) return failWith(errorForFile(errno, source));
  bool sourceIsFolder = S_ISDIR(status.st_mode);
  if (lstat(target.c_str(), &status) == 0) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return failWith(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(status.st_mode) || sourceIsFolder) return failWith(ERROR_ACCESS_DENIED);
  }
  if (rename(source.c_str(), target.c_str()) != 0) return failWith(errorForFile(errno, source));
  if (crashAfterRename) {
    fflush(NULL);
    _exit(crashExitCode);
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string posix;
  DWORD error = 0;
  if (!mapPath(path, posix, error)) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  bool found = false;
  DWORD attributes = attributesOf(posix, found);
  // Relies on errno from the lstat in attributesOf; a call put between the two could overwrite it.
  if (!found) SetLastError(errorForFile(errno, posix));
  return attributes;
}

// Only the hidden and read-only attributes are kept; the others are accepted.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  std::string posix;
  DWORD error = 0;
  if (!mapPath(path, posix, error)) return failWith(error);
  struct stat status;
  if (lstat(posix.c_str(), &status) != 0) return failWith(errorForFile(errno, posix));
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) hiddenPaths.insert(posix);
  else hiddenPaths.erase(posix);
  // chmod follows links and would change the target. A directory given 0444 or 0644 would lose its
  // search permission, and its entries could not be reached.
  if (!S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode)) {
    // The whole mode is replaced, not one bit: READONLY gives 0444, its absence 0644.
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    if (chmod(posix.c_str(), mode) != 0) return failWith(errorFromErrno(errno));
  }
  return TRUE;
}
