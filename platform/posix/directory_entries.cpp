// Listing directory entries by path (FindFirstFileW and its kin) and the
// attribute calls; a symbolic link shows as a reparse point, as on Windows.
// And the renames tests refuse or end the process after (refuseMove,
// crashAfterMove), which file_information.cpp's renames by handle obey.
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
}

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
  if (!isLink && access(path.c_str(), W_OK) != 0 && !S_ISDIR(link.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (hiddenPaths.count(path) != 0) attributes |= FILE_ATTRIBUTE_HIDDEN;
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
    found->dwFileAttributes = attributesOf(toUtf8(search->name) + "/" + entry->d_name, exists);
    if (!exists) continue;  // removed meanwhile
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

static BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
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
  if (!S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode)) {
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    if (chmod(posix.c_str(), mode) != 0) return failWith(errorFromErrno(errno));
  }
  return TRUE;
}
