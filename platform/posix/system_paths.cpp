// Paths the system tells: the module path, short forms, the temporary
// directory and the shell folders, all from configured values.
#include <map>
#include <utility>

#include "internal.h"

namespace native {

// Answers path queries from configured strings instead of asking the host system. Setters fill the
// static values, the API functions at global scope read them, and three of those also count their
// calls so that the counts can be read back. Short forms come from an alias table in which the
// longest matching prefix wins; a path with no match comes back unchanged. Configuration and call
// counts are put back by two separate functions, so one can be cleared while the other stays.
struct ShellFolder {
  HRESULT result;
  std::u16string path;
};

static const char16_t defaultModulePath[] = u"C:\\apps\\launcher.exe";
static const char16_t defaultTempPath[] = u"C:\\Temp\\";
static const std::map<int, ShellFolder> defaultShellFolders = {
    {CSIDL_PROFILE, {S_OK, u"C:\\Users\\ann"}},
    {CSIDL_LOCAL_APPDATA, {S_OK, u"C:\\Users\\ann\\AppData\\Local"}},
};

static std::u16string modulePathValue = defaultModulePath;
static std::u16string tempPathValue = defaultTempPath;
static std::map<int, ShellFolder> shellFolders = defaultShellFolders;
static std::vector<std::pair<std::u16string, std::u16string>> shortAliases;
static bool shortPathFails;

static int moduleCalls;
static int shortCalls;
static std::map<int, int> shellCalls;

static const HRESULT invalidArgument = (HRESULT)0x80070057u;  // E_INVALIDARG
// The setter, the counter and the lookup all clear these bits, so a folder asked for with or
// without flags shares one entry: 0x801C and 0x001C both become 0x1C.
static const int csidlFlagMask = 0xFF00;  // CSIDL_FLAG_CREATE and the like

void setModulePath(const std::u16string& path) { modulePathValue = path; }
const std::u16string& configuredModulePath() { return modulePathValue; }
void setTempPath(const std::u16string& path) { tempPathValue = path; }
void setShellFolder(int csidl, HRESULT result, const std::u16string& path) {
  shellFolders[csidl & ~csidlFlagMask] = ShellFolder{result, path};
}

// A long prefix that differs only in ASCII case replaces the earlier entry. Two aliases of equal
// length can therefore never both match a path in shortForm.
void setShortPathAlias(const std::u16string& longPrefix, const std::u16string& shortPrefix) {
  for (auto& alias : shortAliases) {
    if (equalNoCase(alias.first, longPrefix)) {
      alias.second = shortPrefix;
      return;
    }
  }
  shortAliases.emplace_back(longPrefix, shortPrefix);
}

// Only calls that pass a buffer fail, so a size query with a null buffer still succeeds and the
// call that follows it gets the error.
void failShortPathSecondCall(bool fail) { shortPathFails = fail; }

int moduleFileNameCalls() { return moduleCalls; }
int shortPathCalls() { return shortCalls; }
int shellFolderCalls(int csidl) {
  auto found = shellCalls.find(csidl & ~csidlFlagMask);
  return found == shellCalls.end() ? 0 : found->second;
}

void resetSystemPaths() {
  modulePathValue = defaultModulePath;
  tempPathValue = defaultTempPath;
  shellFolders = defaultShellFolders;
  shortAliases.clear();
  shortPathFails = false;
}

void clearPathRecords() {
  moduleCalls = 0;
  shortCalls = 0;
  shellCalls.clear();
}

// A prefix matches whole components: it ends in a backslash, or the path goes
// on with one or ends there.
static bool prefixMatches(const std::u16string& path, const std::u16string& prefix) {
  if (prefix.empty() || prefix.size() > path.size()) return false;
  if (!equalNoCase(path.substr(0, prefix.size()), prefix)) return false;
  // The prefix C:\Temp matches C:\Temp and C:\Temp\a but not C:\Temporary. The last index is in
  // range because the prefix is shorter than the path by then.
  return prefix.back() == u'\\' || prefix.size() == path.size() || path[prefix.size()] == u'\\';
}

static std::u16string shortForm(const std::u16string& path) {
  const std::pair<std::u16string, std::u16string>* best = NULL;
  for (const auto& alias : shortAliases) {
    if (prefixMatches(path, alias.first) && (best == NULL || alias.first.size() > best->first.size())) best = &alias;
  }
  if (best == NULL) return path;
  // The tail keeps its spelling. When the long prefix ends in a backslash, that backslash is cut
  // away too, so the short prefix has to bring its own.
  return best->second + path.substr(best->first.size());
}

}  // namespace native

using namespace native;

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  moduleCalls++;
  if (module != NULL || modulePathValue.empty()) {
    SetLastError(errorModuleNotFound);
    return 0;
  }
  if (buffer == NULL) {
    SetLastError(errorInvalidParameter);
    return 0;
  }
  size_t length = modulePathValue.size();
  // The length leaves out the terminator, so an exact fit is too small. The default path has 20
  // units: size 21 takes it whole, while size 20 gets 19 units and a terminator and returns 20.
  if (length < size) {
    copyOut(modulePathValue, buffer, size);
    SetLastError(ERROR_SUCCESS);
    return (DWORD)length;
  }
  // Cut to the buffer and still terminated, with the full size returned.
  if (size > 0) {
    for (DWORD i = 0; i + 1 < size; i++) buffer[i] = modulePathValue[i];
    buffer[size - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
  shortCalls++;
  if (longPath == NULL) {
    SetLastError(errorInvalidParameter);
    return 0;
  }
  if (shortPathFails && shortPath != NULL) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return copyOut(shortForm(longPath), shortPath, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return copyOut(tempPathValue, buffer, size); }

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  int csidl = folder & ~csidlFlagMask;
  // Counted before any check, so failing calls count as well.
  shellCalls[csidl]++;
  if (path == NULL) return invalidArgument;
  path[0] = 0;
  auto found = shellFolders.find(csidl);
  if (found == shellFolders.end()) return invalidArgument;
  // The configured path goes out whatever the result, cut to MAX_PATH units.
  const std::u16string& value = found->second.path;
  // At most 259 units are copied, which leaves room for the terminator in a MAX_PATH buffer.
  size_t length = value.size() < MAX_PATH ? value.size() : MAX_PATH - 1;
  for (size_t i = 0; i < length; i++) path[i] = value[i];
  path[length] = 0;
  return found->second.result;
}

BOOL SetDllDirectoryW(LPCWSTR) { return TRUE; }
