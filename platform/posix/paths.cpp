// Native (Linux) implementation of the launcher's Win32 subset.
//
// Path mapping. Every Windows path lives below one POSIX directory, the drive
// root (setDriveRoot; by default $QUARLO_NATIVE_ROOT, else
// /tmp/quarlo-native-<pid>, made on first use and removed at exit):
//   - A path is first made full by the rules of GetFullPathNameW against the
//     Windows current directory (setCurrentDirectory, default C:\work, which
//     is kept existing below the root): "a\b", "\a", "X:a" all become "X:\...",
//     with "." and ".." resolved and repeated backslashes collapsed.
//   - "X:\a\b" then names <root>/X/a/b: the drive letter upper-cased, each
//     component converted from UTF-16 to UTF-8. <root>/X is made when a path
//     on drive X is first mapped, so every drive letter exists.
//   - "\\?\X:\a" is taken literally (no normalisation); "." or ".." in it is
//     refused. Network (UNC) and device paths are not mapped: the file calls
//     give ERROR_BAD_NETPATH (53) and ERROR_PATH_NOT_FOUND (3) for them.
//   - Backslash is the only separator. A component holding "/" (or any other
//     character Windows forbids in names: < > : " | ? * and controls) is
//     refused with ERROR_INVALID_NAME (123), so no two Windows names can meet
//     in one POSIX name.
//   - Names compare as on Windows, without regard to (ASCII) case: a component
//     that matches an existing entry but for case takes that entry's spelling;
//     a new name keeps its own.
// GetFullPathNameW itself is pure text work and never touches the disk.
#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "internal.h"

namespace native {

static std::string driveRoot;  // empty until first use
static std::string defaultRootToRemove;
static bool driveMade[26];
static const char16_t defaultCurrentDirectory[] = u"C:\\work";
static std::u16string currentDirectory = defaultCurrentDirectory;

static bool isLetter(WCHAR unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }
static WCHAR upperLetter(WCHAR unit) { return unit >= u'a' && unit <= u'z' ? (WCHAR)(unit - 32) : unit; }

static void makeDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

static int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

static void removeDefaultRoot() {
  if (!defaultRootToRemove.empty()) nftw(defaultRootToRemove.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

static void keepCurrentDirectory() {
  std::string posix;
  DWORD error = 0;
  if (mapPath(currentDirectory.c_str(), posix, error)) makeDirectories(posix);
}

static const std::string& rootDirectory() {
  if (!driveRoot.empty()) return driveRoot;
  const char* configured = getenv("QUARLO_NATIVE_ROOT");
  if (configured != NULL && configured[0] != 0) {
    driveRoot = configured;
    makeDirectories(driveRoot);
  } else {
    driveRoot = "/tmp/quarlo-native-" + std::to_string((long)getpid());
    // Only a directory this process made is removed again.
    if (mkdir(driveRoot.c_str(), 0777) == 0) {
      defaultRootToRemove = driveRoot;
      atexit(removeDefaultRoot);
    }
  }
  keepCurrentDirectory();
  return driveRoot;
}

void setDriveRoot(const std::string& posixDirectory) {
  driveRoot = posixDirectory;
  while (driveRoot.size() > 1 && driveRoot.back() == '/') driveRoot.pop_back();
  for (bool& made : driveMade) made = false;
  makeDirectories(driveRoot);
  keepCurrentDirectory();
}

void resetPaths() {
  driveRoot.clear();
  for (bool& made : driveMade) made = false;
  currentDirectory = defaultCurrentDirectory;
}

void setCurrentDirectory(const std::u16string& windowsPath) {
  std::u16string full;
  if (fullWindowsPath(windowsPath.c_str(), full)) currentDirectory = full;
  rootDirectory();
  keepCurrentDirectory();
}

// Appends the components of `text` to `parts`: backslash runs separate, "."
// stays, ".." goes up but never above the root.
static void addParts(std::vector<std::u16string>& parts, const WCHAR* text) {
  size_t i = 0;
  while (text[i] != 0) {
    while (text[i] == u'\\') i++;
    size_t start = i;
    while (text[i] != 0 && text[i] != u'\\') i++;
    std::u16string part(text + start, i - start);
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
}

// The root ("X:\" or "\\server\share") and the components of `name`. The
// current directory is full, so resolving it never recurses further.
static void resolve(const WCHAR* name, std::u16string& root, std::vector<std::u16string>& parts) {
  const WCHAR* rest = name;
  if (name[0] == u'\\' && name[1] == u'\\') {
    size_t i = 2;
    while (name[i] != 0 && name[i] != u'\\') i++;
    size_t serverEnd = i;
    while (name[i] == u'\\') i++;
    size_t shareStart = i;
    while (name[i] != 0 && name[i] != u'\\') i++;
    root.assign(name, serverEnd);
    if (i > shareStart) root += u'\\' + std::u16string(name + shareStart, i - shareStart);
    parts.clear();
    rest = name + i;
  } else if (isLetter(name[0]) && name[1] == u':') {
    if (name[2] == u'\\') {
      root.assign(name, 2);
      root += u'\\';
      parts.clear();
    } else if (upperLetter(name[0]) == upperLetter(currentDirectory[0]) && currentDirectory[1] == u':') {
      resolve(currentDirectory.c_str(), root, parts);
    } else {
      root.assign(name, 2);
      root += u'\\';
      parts.clear();
    }
    rest = name + 2;
  } else {
    resolve(currentDirectory.c_str(), root, parts);
    if (name[0] == u'\\') parts.clear();  // the root of the current drive
  }
  addParts(parts, rest);
}

static bool isDevicePath(const WCHAR* name) {
  return name[0] == u'\\' && name[1] == u'\\' && (name[2] == u'?' || name[2] == u'.') && name[3] == u'\\';
}

bool fullWindowsPath(const WCHAR* name, std::u16string& full) {
  if (name == NULL || name[0] == 0) return false;
  if (isDevicePath(name)) {
    full = name;  // taken as it is
    return true;
  }
  std::u16string root;
  std::vector<std::u16string> parts;
  resolve(name, root, parts);
  full = root;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i > 0 || full.back() != u'\\') full += u'\\';
    full += parts[i];
  }
  return true;
}

static bool validName(const std::u16string& part) {
  for (WCHAR unit : part) {
    if (unit < 32) return false;
    switch (unit) {
      case u'/': case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
        return false;
      default:
        break;
    }
  }
  return true;
}

static bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The entry of `directory` whose name equals `part` but for ASCII case, or "".
static std::string findNoCase(const std::string& directory, const std::u16string& part) {
  std::string found;
  DIR* listing = opendir(directory.c_str());
  if (listing == NULL) return found;
  while (struct dirent* entry = readdir(listing)) {
    if (equalNoCase(fromUtf8(entry->d_name), part)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(listing);
  return found;
}

// `parts` below `base`, each spelled as an existing entry when one matches but
// for case, as Windows file systems find names; a missing part and all after
// it keep their own spelling.
static std::string spellPath(const std::string& base, const std::vector<std::u16string>& parts) {
  std::vector<std::string> names;
  for (const std::u16string& part : parts) names.push_back(toUtf8(part));
  auto join = [&](size_t count) {
    std::string path = base;
    for (size_t i = 0; i < count; i++) path += "/" + names[i];
    return path;
  };
  size_t count = names.size();
  if (count == 0 || exists(join(count))) return join(count);
  // Prefixes that exist as spelled are the first few: search for the longest.
  size_t low = 0, high = count - 1;  // join(low) exists, join(high + 1) does not
  while (low < high) {
    size_t middle = (low + high + 1) / 2;
    if (exists(join(middle))) low = middle;
    else high = middle - 1;
  }
  std::string path = join(low);
  for (size_t i = low; i < count; i++) {
    std::string spelled = path + "/" + names[i];
    if (i > low && exists(spelled)) {
      path = spelled;
      continue;
    }
    std::string other = findNoCase(path, parts[i]);
    if (other.empty()) {
      for (size_t j = i; j < count; j++) path += "/" + names[j];
      return path;
    }
    path += "/" + other;
  }
  return path;
}

bool mapPath(const WCHAR* windowsPath, std::string& posixPath, DWORD& error) {
  if (windowsPath == NULL || windowsPath[0] == 0) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::vector<std::u16string> parts;
  WCHAR drive = 0;
  if (windowsPath[0] == u'\\' && windowsPath[1] == u'\\' && windowsPath[2] == u'?' && windowsPath[3] == u'\\') {
    const WCHAR* body = windowsPath + 4;
    if (!isLetter(body[0]) || body[1] != u':' || (body[2] != 0 && body[2] != u'\\')) {
      error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    drive = upperLetter(body[0]);
    for (size_t i = 2; body[i] != 0;) {
      while (body[i] == u'\\') i++;
      size_t start = i;
      while (body[i] != 0 && body[i] != u'\\') i++;
      std::u16string part(body + start, i - start);
      if (part == u"." || part == u"..") {
        error = errorInvalidName;
        return false;
      }
      if (!part.empty()) parts.push_back(part);
    }
  } else if (isDevicePath(windowsPath)) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  } else {
    std::u16string root;
    resolve(windowsPath, root, parts);
    if (root[0] == u'\\') {
      error = errorBadNetPath;
      return false;
    }
    drive = upperLetter(root[0]);
  }
  for (const std::u16string& part : parts) {
    if (!validName(part)) {
      error = errorInvalidName;
      return false;
    }
  }
  const std::string& base = rootDirectory();
  posixPath = base + "/" + (char)drive;
  if (!driveMade[drive - u'A']) {
    mkdir(posixPath.c_str(), 0777);
    driveMade[drive - u'A'] = true;
  }
  posixPath = spellPath(posixPath, parts);
  return true;
}

bool windowsPathOf(const std::string& posixPath, std::u16string& windowsPath) {
  char* resolved = realpath(rootDirectory().c_str(), NULL);
  if (resolved == NULL) return false;
  std::string base = std::string(resolved) + "/";
  free(resolved);
  if (posixPath.compare(0, base.size(), base) != 0) return false;
  std::string rest = posixPath.substr(base.size());
  if (rest.empty() || rest[0] < 'A' || rest[0] > 'Z' || (rest.size() > 1 && rest[1] != '/')) return false;
  windowsPath = u"\\\\?\\";
  windowsPath += (char16_t)rest[0];
  windowsPath += u":\\";
  std::u16string tail = rest.size() > 2 ? fromUtf8(rest.c_str() + 2) : u"";
  for (char16_t& unit : tail) {
    if (unit == u'/') unit = u'\\';
  }
  windowsPath += tail;
  return true;
}

std::string toPosixPath(const std::u16string& windowsPath) {
  std::string posix;
  DWORD error = 0;
  if (!mapPath(windowsPath.c_str(), posix, error)) return std::string();
  return posix;
}

DWORD errorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EROFS: case ETXTBSY: return ERROR_ACCESS_DENIED;
    case ENOSPC: case EDQUOT: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return errorFileNameTooLong;
    case EMFILE: case ENFILE: return errorTooManyOpenFiles;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return errorInvalidParameter;
    default: return errorGeneralFailure;
  }
}

DWORD errorForFile(int error, const std::string& posixPath) {
  if (error != ENOENT) return errorFromErrno(error);
  size_t cut = posixPath.rfind('/');
  struct stat parent;
  std::string directory = cut == std::string::npos || cut == 0 ? std::string("/") : posixPath.substr(0, cut);
  if (stat(directory.c_str(), &parent) == 0 && S_ISDIR(parent.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace native

using namespace native;

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  std::u16string full;
  if (!fullWindowsPath(name, full)) {
    SetLastError(name == NULL ? errorInvalidParameter : errorInvalidName);
    return 0;
  }
  DWORD result = copyOut(full, buffer, size);
  if (result == full.size() && filePart != NULL) {
    // The last component, or none when the path ends in a backslash.
    size_t cut = full.rfind(u'\\');
    *filePart = cut + 1 < full.size() ? buffer + cut + 1 : NULL;
  }
  return result;
}
