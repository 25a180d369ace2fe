#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include "long_path.h"
#include "utf.h"

// Every path reaches a file call full and in the extended-length form, so
// that no limit of 260 units applies to it: made full by the system's own
// rules (relative to the current folder, "/" as "\\", "." and ".." resolved),
// then prefixed (long_path.h). Win32 paths are UTF-16; a name that is not
// valid UTF-8 cannot be one.
static std::wstring wideText(const std::string& bytes) {
  std::u16string text;
  if (!decodeUtf8(bytes, text)) text = toUtf16(bytes);
  return std::wstring(text.begin(), text.end());
}

// The full path by the system's rules; false when it gives none.
static bool fullPath(const std::wstring& wide, std::wstring& full) {
  DWORD size = GetFullPathNameW(wide.c_str(), 0, NULL, NULL);
  if (size == 0) return false;
  full.assign(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], NULL);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  return true;
}

static std::wstring systemPath(const std::string& path) {
  std::wstring wide = wideText(path), full;
  if (!fullPath(wide, full)) return wide;  // the call itself then fails with the reason
  std::u16string extended = extendedLengthPath(std::u16string(full.begin(), full.end()));
  return std::wstring(extended.begin(), extended.end());
}

static std::string narrowPath(const wchar_t* path, size_t length) {
  return toUtf8(std::u16string(path, path + length));
}

// errno for the last Win32 error, so that callers' strerror texts read alike.
static void setErrnoFromWin32() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
    default: errno = EIO; break;
  }
}

// Every handle shares deletion, so that the interrupt cleanup can remove an
// output the main thread still writes.
static const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static HANDLE openHandle(const std::string& path, DWORD access, DWORD creation, DWORD flags) {
  HANDLE handle = CreateFileW(systemPath(path).c_str(), access, shareAll, NULL, creation, flags, NULL);
  if (handle == INVALID_HANDLE_VALUE) setErrnoFromWin32();
  return handle;
}

static bool fileInformation(const std::string& path, bool followLinks, BY_HANDLE_FILE_INFORMATION& info) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  if (!known) setErrnoFromWin32();
  CloseHandle(handle);
  return known;
}

bool statusOf(const std::string& path, bool followLinks, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!fileInformation(path, followLinks, info)) return false;
  bool reparse = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status.isLink = !followLinks && reparse;
  status.isFolder = !status.isLink && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.isFile = !status.isLink && !status.isFolder;
  status.size = ((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow;
  return true;
}

bool identityOf(const std::string& path, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!fileInformation(path, true, info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

std::string comparablePath(const std::string& path) {
  std::wstring full;
  return fullPath(wideText(path), full) ? narrowPath(full.c_str(), full.size()) : path;
}

bool sameNameInFolder(const std::string& one, const std::string& other) {
  std::wstring first = wideText(one), second = wideText(other);
  return CompareStringOrdinal(first.c_str(), (int)first.size(), second.c_str(), (int)second.size(), TRUE) == CSTR_EQUAL;
}

std::string realPathOf(const std::string& path) {
  HANDLE handle = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return "";
  static wchar_t buffer[32768];
  DWORD length = GetFinalPathNameByHandleW(handle, buffer, sizeof buffer / sizeof buffer[0], FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) setErrnoFromWin32(), length = 0;
  CloseHandle(handle);
  if (length == 0) return "";
  std::string result = narrowPath(buffer, length);
  if (result.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    result = "\\\\" + result.substr(8);
  } else if (result.compare(0, 4, "\\\\?\\") == 0) {
    result.erase(0, 4);
  }
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names) {
  WIN32_FIND_DATAW item;
  std::wstring pattern = systemPath(folder);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  HANDLE search = FindFirstFileW((pattern + L"*").c_str(), &item);
  if (search == INVALID_HANDLE_VALUE) {
    setErrnoFromWin32();
    return false;
  }
  do {
    std::string name = narrowPath(item.cFileName, wcslen(item.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &item));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  if (!complete) setErrnoFromWin32();
  FindClose(search);
  return complete;
}

bool makeFolder(const std::string& folder) {
  if (CreateDirectoryW(systemPath(folder).c_str(), NULL)) return true;
  setErrnoFromWin32();
  int code = errno;
  FileStatus status;
  if (statusOf(folder, true, status) && status.isFolder) return true;
  errno = code == EEXIST ? ENOTDIR : code;
  return false;
}

// A C stream over an open handle, which it then owns; the handle is closed on failure.
static FILE* streamOf(HANDLE handle, int flags, const char* mode) {
  int descriptor = _open_osfhandle((intptr_t)handle, flags);
  if (descriptor < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return NULL;
  }
  FILE* file = _fdopen(descriptor, mode);
  if (file == NULL) _close(descriptor);
  return file;
}

FILE* openFile(const std::string& path, OpenMode mode) {
  DWORD access = mode == openRead ? GENERIC_READ : (mode == openUpdate ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE);
  DWORD creation = mode == openRead ? OPEN_EXISTING : CREATE_ALWAYS;
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (mode == openRead ? FILE_FLAG_SEQUENTIAL_SCAN : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = openHandle(path, access, creation, flags);
  if (handle == INVALID_HANDLE_VALUE) return NULL;
  return streamOf(handle, mode == openRead ? _O_RDONLY | _O_BINARY : _O_BINARY,
                  mode == openRead ? "rb" : (mode == openUpdate ? "w+b" : "wb"));
}

bool seekFile(FILE* file, uint64_t offset) { return _fseeki64(file, (__int64)offset, SEEK_SET) == 0; }

bool mapFile(const std::string& path, MappedFile& file) {
  FileStatus status;
  if (!statusOf(path, true, status)) return false;
  if (!status.isFile) {
    errno = status.isFolder ? EISDIR : EINVAL;
    return false;
  }
  HANDLE handle = openHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    setErrnoFromWin32();
    CloseHandle(handle);
    return false;
  }
  file.size = (size_t)size.QuadPart;
  if (file.size == 0) {
    file.data = (const unsigned char*)"";
    CloseHandle(handle);
    return true;
  }
  // The view keeps the mapping and the file open by itself.
  HANDLE mapping = CreateFileMappingW(handle, NULL, PAGE_READONLY, 0, 0, NULL);
  void* view = mapping == NULL ? NULL : MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == NULL) setErrnoFromWin32();
  if (mapping != NULL) CloseHandle(mapping);
  CloseHandle(handle);
  file.data = (const unsigned char*)view;
  return view != NULL;
}

void unmapFile(MappedFile& file) {
  if (file.size > 0) UnmapViewOfFile(file.data);
  file.data = nullptr;
  file.size = 0;
}

std::string createUniqueFile(const std::string& stem) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint64_t seed = ((uint64_t)GetCurrentProcessId() << 32) ^ GetTickCount64();
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string path = stem;
    uint64_t value = seed + (uint64_t)attempt * 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 6; i++) path += letters[(value >> (6 * i)) % 36];
    HANDLE handle = openHandle(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      return path;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

// Windows runs any file with a program's name; there is no mode to set.
bool setExecutable(const std::string&, bool) { return true; }

bool syncFile(const std::string& path) {
  HANDLE handle = openHandle(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool synced = FlushFileBuffers(handle) != 0;
  if (!synced) setErrnoFromWin32();
  CloseHandle(handle);
  return synced;
}

bool replaceFile(const std::string& from, const std::string& to) {
  if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  setErrnoFromWin32();
  return false;
}

void removeFileNow(const char* path) { DeleteFileW(systemPath(path).c_str()); }

// The C runtime does not always set errno when WriteFile fails on a pipe.
bool isBrokenPipe(int code) {
  DWORD error = GetLastError();
  return code == EPIPE || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA;
}


// Console events come on their own thread, never on the pack's threads.
void blockInterrupts(bool) {}

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

size_t rootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && isPathSeparator(path[2]) ? 3 : 2;
  return !path.empty() && isPathSeparator(path[0]) ? 1 : 0;
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  int cores = 0;
  for (; process != 0; process &= process - 1) cores++;
  return cores;
}

char16_t upperCaseUnit(char16_t unit) {
  wchar_t in = (wchar_t)unit, out = 0;
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) return unit;
  return (char16_t)out;
}

// Windows has no creation relative to a folder handle here: each component is
// created, then opened without following a reparse point and refused when it
// is one, so that a junction or link inside the folder never leads a file out.
static bool isReparsePoint(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool openExtractFolder(const std::string& path, ExtractFolder& folder) {
  std::wstring wide = systemPath(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    setErrnoFromWin32();
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return false;
  }
  std::vector<std::string> names;
  if (!listFolder(path, names)) return false;
  if (!names.empty()) {
    errno = ENOTEMPTY;
    return false;
  }
  folder.path = path;
  return true;
}

FILE* createBelow(ExtractFolder& folder, const std::vector<std::string>& components) {
  std::wstring path = systemPath(folder.path);
  for (size_t i = 0; i < components.size(); i++) {
    path += L"\\" + wideText(components[i]);
    bool last = i + 1 == components.size();
    if (!last && !CreateDirectoryW(path.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
      setErrnoFromWin32();
      return NULL;
    }
    if (isReparsePoint(path)) {
      errno = ELOOP;
      return NULL;
    }
  }
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromWin32();
    return NULL;
  }
  return streamOf(handle, _O_WRONLY | _O_BINARY, "wb");
}

void closeExtractFolder(ExtractFolder& folder) { folder.path.clear(); }

// The C runtime's tmpfile() creates its file in the root of the drive, which
// a standard user may not write; the user's temporary folder is writable.
FILE* openScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"qpk", 0, name) == 0) {
    setErrnoFromWin32();
    return NULL;
  }
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromWin32();
    DeleteFileW(name);
    return NULL;
  }
  return streamOf(handle, _O_RDWR | _O_BINARY, "w+b");
}
