// What a file handle tells and what is done through it: its attributes, link
// count and identity (GetFileInformationByHandle, FileIdInfo), its volume
// (GetVolumeInformationByHandleW), the path it resolves to
// (GetFinalPathNameByHandleW), and attributes, renames and removals by handle
// (SetFileInformationByHandle).
//
// A handle stands for the object it opened, not for its name: a rename or a
// removal through it reaches that object wherever it went in its folder
// meanwhile, as on Windows, and a removal happens when the handle is closed.
// The volume serial number is the device number and the file ID the inode.
#include <dirent.h>
#include <stddef.h>
#include <string.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../win32.h"  // FileIdInformation
#include "internal.h"

namespace native {

static const DWORD filePersistentFlags = 0x3 | 0x4 | 0x8;  // case kept, Unicode names, ACLs
static const DWORD errorDirectoryNotEmpty = ERROR_DIR_NOT_EMPTY;

static std::u16string fileSystemName = u"NTFS";
static bool fileIdRefused;
static int removedEntries;
static bool linkAfterCheck;               // the fault is set and has not acted yet
static struct stat linkAfterCheckObject;  // the entry it acts on, whatever its name by then
static std::string linkAfterCheckTarget;  // what the link put in its place names

void setFileSystemName(const std::u16string& name) { fileSystemName = name; }
void refuseFileIdInformation(bool refuse) { fileIdRefused = refuse; }
void replaceWithLinkAfterCheck(const std::u16string& windowsPath, const std::string& posixTarget) {
  linkAfterCheck = lstat(toPosixPath(windowsPath).c_str(), &linkAfterCheckObject) == 0;
  linkAfterCheckTarget = posixTarget;
}
int entriesRemoved() { return removedEntries; }
void noteEntryRemoved() { removedEntries++; }

void clearFileInformationRecords() { removedEntries = 0; }

void resetFileInformation() {
  fileSystemName = u"NTFS";
  fileIdRefused = false;
  linkAfterCheck = false;
  linkAfterCheckTarget.clear();
}

static std::string descriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

static bool statOf(HandleObject* file, struct stat& status) { return fstat(file->descriptor, &status) == 0; }

// The name the handle's object has now: where it was opened or renamed to,
// or another entry of that folder if it was moved within it; false when it
// is no longer in that folder.
static bool currentPath(HandleObject* file, std::string& path) {
  struct stat object, entry;
  if (!statOf(file, object)) return false;
  if (lstat(file->path.c_str(), &entry) == 0 && entry.st_dev == object.st_dev && entry.st_ino == object.st_ino) {
    path = file->path;
    return true;
  }
  size_t cut = file->path.rfind('/');
  if (cut == std::string::npos) return false;
  std::string folder = file->path.substr(0, cut);
  DIR* entries = opendir(folder.c_str());
  if (entries == NULL) return false;
  bool found = false;
  while (struct dirent* item = readdir(entries)) {
    std::string candidate = folder + "/" + item->d_name;
    if (lstat(candidate.c_str(), &entry) == 0 && entry.st_dev == object.st_dev && entry.st_ino == object.st_ino) {
      path = candidate;
      found = true;
      break;
    }
  }
  closedir(entries);
  return found;
}

static bool isEmptyFolder(const std::string& path) {
  DIR* entries = opendir(path.c_str());
  if (entries == NULL) return false;
  bool empty = true;
  while (struct dirent* item = readdir(entries)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(entries);
  return empty;
}

void finishFileHandle(HandleObject* file) {
  if (!file->deletePending) return;
  file->deletePending = false;
  std::string path;
  struct stat status;
  if (!statOf(file, status) || !currentPath(file, path)) return;
  if ((S_ISDIR(status.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0) noteEntryRemoved();
}

static BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

static HandleObject* fileOf(HANDLE handle) {
  HandleObject* file = findHandle(handle, fileHandle);
  if (file == NULL) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

static bool isReadOnly(const struct stat& status) { return S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0; }

static DWORD attributesOf(HandleObject* file, const struct stat& status) {
  DWORD attributes = 0;
  if (S_ISLNK(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    if (stat(file->path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  }
  if (S_ISDIR(status.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (isReadOnly(status)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

static BOOL setDisposition(HandleObject* file, const FILE_DISPOSITION_INFO& disposition) {
  if ((file->access & DELETE) == 0) return failWith(ERROR_ACCESS_DENIED);
  if (!disposition.DeleteFile) {
    file->deletePending = false;
    return TRUE;
  }
  struct stat status;
  std::string path;
  if (!statOf(file, status) || !currentPath(file, path)) return failWith(ERROR_FILE_NOT_FOUND);
  // Checked when asked, as NTFS does: a folder must be empty, a file writable.
  if (S_ISDIR(status.st_mode) && !isEmptyFolder(path)) return failWith(errorDirectoryNotEmpty);
  if (isReadOnly(status)) return failWith(ERROR_ACCESS_DENIED);
  file->deletePending = true;
  return TRUE;
}

static BOOL setBasic(HandleObject* file, const FILE_BASIC_INFO& basic) {
  if ((file->access & FILE_WRITE_ATTRIBUTES) == 0) return failWith(ERROR_ACCESS_DENIED);
  struct stat status;
  if (!statOf(file, status)) return failWith(ERROR_INVALID_HANDLE);
  if (basic.FileAttributes == 0 || !S_ISREG(status.st_mode)) return TRUE;  // 0 leaves them as they are
  mode_t mode = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
  if (chmod(descriptorPath(file->descriptor).c_str(), mode) != 0) return failWith(errorFromErrno(errno));
  return TRUE;
}

static BOOL setName(HandleObject* file, const FILE_RENAME_INFO& rename, DWORD size) {
  if ((file->access & DELETE) == 0) return failWith(ERROR_ACCESS_DENIED);
  if (size < sizeof(FILE_RENAME_INFO) || rename.RootDirectory != NULL) return failWith(errorInvalidParameter);
  std::u16string name(rename.FileName, rename.FileNameLength / sizeof(WCHAR));
  std::string from, to;
  DWORD error = 0;
  if (!currentPath(file, from)) return failWith(ERROR_FILE_NOT_FOUND);
  DWORD refused = refusedMoveOf(from);
  if (refused != 0) return failWith(refused);
  if (!mapPath(name.c_str(), to, error)) return failWith(error);
  struct stat existing;
  if (!rename.ReplaceIfExists && lstat(to.c_str(), &existing) == 0) return failWith(ERROR_ALREADY_EXISTS);
  if (::rename(from.c_str(), to.c_str()) != 0) return failWith(errorForFile(errno, from));
  file->path = to;
  endAfterMoveWhenAsked();
  return TRUE;
}

// The next entries of the folder a handle opened ("." and ".." too), as many
// as fit: the listing goes on where the last call ended, or from the start.
static BOOL listFolder(HandleObject* folder, bool restart, unsigned char* buffer, DWORD size) {
  if ((folder->access & FILE_LIST_DIRECTORY) == 0) return failWith(ERROR_ACCESS_DENIED);
  if (restart && folder->entries != NULL) {
    closedir((DIR*)folder->entries);
    folder->entries = NULL;
  }
  if (folder->entries == NULL) folder->entries = opendir(descriptorPath(folder->descriptor).c_str());
  DIR* entries = (DIR*)folder->entries;
  if (entries == NULL) return failWith(errorInvalidParameter);  // not a folder
  size_t used = 0;
  FILE_ID_BOTH_DIR_INFO* last = NULL;
  for (;;) {
    long position = telldir(entries);
    struct dirent* item = readdir(entries);
    if (item == NULL) break;
    std::u16string name = fromUtf8(item->d_name);
    size_t bytes = (offsetof(FILE_ID_BOTH_DIR_INFO, FileName) + name.size() * sizeof(WCHAR) + 7) & ~(size_t)7;
    if (used + bytes > size) {
      seekdir(entries, position);  // for the next call
      if (last == NULL) return failWith(ERROR_INSUFFICIENT_BUFFER);
      break;
    }
    struct stat status;
    std::string path = folder->path + "/" + item->d_name;
    FILE_ID_BOTH_DIR_INFO* entry = (FILE_ID_BOTH_DIR_INFO*)(buffer + used);
    memset(entry, 0, bytes);
    if (lstat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) entry->FileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
      if (S_ISLNK(status.st_mode)) entry->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    if (entry->FileAttributes == 0) entry->FileAttributes = FILE_ATTRIBUTE_NORMAL;
    entry->FileNameLength = (DWORD)(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), entry->FileName);
    if (last != NULL) last->NextEntryOffset = (DWORD)((unsigned char*)entry - (unsigned char*)last);
    last = entry;
    used += bytes;
  }
  if (last == NULL) return failWith(ERROR_NO_MORE_FILES);
  return TRUE;
}

}  // namespace native

using namespace native;

BOOL GetFileInformationByHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information) {
  HandleObject* file = fileOf(handle);
  if (file == NULL) return FALSE;
  struct stat status;
  if (information == NULL || !statOf(file, status)) return failWith(errorInvalidParameter);
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwFileAttributes = attributesOf(file, status);
  information->dwVolumeSerialNumber = (DWORD)status.st_dev;
  information->nFileSizeHigh = (DWORD)((uint64_t)status.st_size >> 32);
  information->nFileSizeLow = (DWORD)status.st_size;
  // A folder has one name on Windows; its POSIX count holds its subfolders' "..".
  information->nNumberOfLinks = S_ISDIR(status.st_mode) ? 1 : (DWORD)status.st_nlink;
  information->nFileIndexHigh = (DWORD)((uint64_t)status.st_ino >> 32);
  information->nFileIndexLow = (DWORD)status.st_ino;
  return TRUE;
}

// FileIdInfo, the attributes, the link count and the listing of a folder are answered.
BOOL GetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
  HandleObject* file = fileOf(handle);
  if (file == NULL) return FALSE;
  if (kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo) {
    return listFolder(file, kind == FileIdBothDirectoryRestartInfo, (unsigned char*)information, size);
  }
  if (kind == FileStandardInfo || kind == FileAttributeTagInfo) {
    BY_HANDLE_FILE_INFORMATION all;
    if (!GetFileInformationByHandle(handle, &all)) return FALSE;
    if (kind == FileAttributeTagInfo) {
      if (information == NULL || size < sizeof(FILE_ATTRIBUTE_TAG_INFO)) return failWith(ERROR_INSUFFICIENT_BUFFER);
      FILE_ATTRIBUTE_TAG_INFO tag = {all.dwFileAttributes, 0};
      if ((all.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) tag.ReparseTag = 0xA000000Cu;  // a symbolic link
      *(FILE_ATTRIBUTE_TAG_INFO*)information = tag;
      return TRUE;
    }
    if (information == NULL || size < sizeof(FILE_STANDARD_INFO)) return failWith(ERROR_INSUFFICIENT_BUFFER);
    FILE_STANDARD_INFO standard = {};
    standard.EndOfFile.QuadPart = ((LONGLONG)all.nFileSizeHigh << 32) | all.nFileSizeLow;
    standard.NumberOfLinks = all.nNumberOfLinks;
    standard.Directory = (all.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    *(FILE_STANDARD_INFO*)information = standard;
    return TRUE;
  }
  if (kind != fileIdInformationClass || fileIdRefused) return failWith(errorInvalidParameter);
  struct stat status;
  if (information == NULL || size < sizeof(FileIdInformation)) return failWith(ERROR_INSUFFICIENT_BUFFER);
  if (!statOf(file, status)) return failWith(ERROR_INVALID_HANDLE);
  FileIdInformation identity = {};
  identity.volumeSerialNumber = (ULONGLONG)status.st_dev;
  uint64_t inode = (uint64_t)status.st_ino;
  for (int i = 0; i < 8; i++) identity.fileId[i] = (BYTE)(inode >> (8 * i));
  *(FileIdInformation*)information = identity;
  return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
  HandleObject* file = fileOf(handle);
  if (file == NULL) return FALSE;
  if (information == NULL) return failWith(errorInvalidParameter);
  switch (kind) {
    case FileDispositionInfo:
      if (size < sizeof(FILE_DISPOSITION_INFO)) return failWith(errorInvalidParameter);
      return setDisposition(file, *(const FILE_DISPOSITION_INFO*)information);
    case FileBasicInfo:
      if (size < sizeof(FILE_BASIC_INFO)) return failWith(errorInvalidParameter);
      return setBasic(file, *(const FILE_BASIC_INFO*)information);
    case FileRenameInfo:
      return setName(file, *(const FILE_RENAME_INFO*)information, size);
    default:
      return failWith(errorInvalidParameter);
  }
}

// The path of the object itself, every link on the way resolved, in the
// "\\?\X:\..." form; a link opened as itself resolves to its own path.
DWORD GetFinalPathNameByHandleW(HANDLE handle, LPWSTR path, DWORD size, DWORD flags) {
  HandleObject* file = fileOf(handle);
  if (file == NULL) return 0;
  if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    SetLastError(errorInvalidParameter);
    return 0;
  }
  char resolved[8192];
  ssize_t length = readlink(descriptorPath(file->descriptor).c_str(), resolved, sizeof resolved - 1);
  std::u16string windowsPath;
  if (length <= 0 || !windowsPathOf(std::string(resolved, (size_t)length), windowsPath)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  DWORD result = copyOut(windowsPath, path, size);
  // The fault: the entry is moved aside and a link to elsewhere takes its
  // name, once its path has been checked.
  struct stat status;
  std::string current;
  if (linkAfterCheck && statOf(file, status) && status.st_dev == linkAfterCheckObject.st_dev &&
      status.st_ino == linkAfterCheckObject.st_ino && currentPath(file, current)) {
    linkAfterCheck = false;
    if (rename(current.c_str(), (current + ".moved").c_str()) == 0) symlink(linkAfterCheckTarget.c_str(), current.c_str());
  }
  return result;
}

BOOL GetVolumeInformationByHandleW(HANDLE handle, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                                   LPDWORD maximumComponentLength, LPDWORD fileSystemFlags, LPWSTR name,
                                   DWORD nameSize) {
  HandleObject* file = fileOf(handle);
  if (file == NULL) return FALSE;
  struct stat status;
  if (!statOf(file, status)) return failWith(ERROR_INVALID_HANDLE);
  if (volumeName != NULL && copyOut(u"", volumeName, volumeNameSize) != 0) return failWith(ERROR_INSUFFICIENT_BUFFER);
  if (serialNumber != NULL) *serialNumber = (DWORD)status.st_dev;
  if (maximumComponentLength != NULL) *maximumComponentLength = 255;
  if (fileSystemFlags != NULL) *fileSystemFlags = filePersistentFlags;
  if (name != NULL && copyOut(fileSystemName, name, nameSize) != fileSystemName.size()) {
    return failWith(ERROR_INSUFFICIENT_BUFFER);
  }
  return TRUE;
}
