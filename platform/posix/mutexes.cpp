// Named mutexes within the one test process: a wait never blocks, since no
// other process shares them; what tests read is who owned one when. And the
// case mapping that the launcher names its mutex by.
#include <locale.h>
#include <wctype.h>

#include <utility>

#include "internal.h"

namespace native {

static MutexFault mutexFault;
static DWORD mutexFaultError;
static int owned;
static int unguarded;
static std::u16string guardedFolder;  // empty: every call counts
static std::vector<std::u16string> nameRecord;
static std::vector<std::u16string> eventsElsewhere;
static std::vector<std::u16string> mutexesElsewhere;
static std::vector<std::pair<std::u16string, std::u16string>> eventsAtMutex;  // mutex name, event name

void setEventElsewhere(const std::u16string& name) { eventsElsewhere.push_back(name); }
void holdMutexElsewhere(const std::u16string& name) { mutexesElsewhere.push_back(name); }
void setEventElsewhereAtMutex(const std::u16string& mutexName, const std::u16string& eventName) {
  eventsAtMutex.emplace_back(mutexName, eventName);
}

static bool listed(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& listedName : names) {
    if (listedName == name) return true;
  }
  return false;
}

void setMutexFault(MutexFault fault, DWORD error) {
  mutexFault = fault;
  mutexFaultError = error;
}

const std::vector<std::u16string>& mutexNames() { return nameRecord; }
int mutexesHeld() { return owned; }
int unguardedFileOperations() { return unguarded; }

void clearMutexRecords() {
  nameRecord.clear();
  unguarded = 0;
}

void countUnguardedOnlyBelow(const std::u16string& folder) {
  guardedFolder.clear();
  if (!folder.empty()) fullWindowsPath(folder.c_str(), guardedFolder);
}

void resetMutexes() {
  mutexFault = MutexFault::none;
  mutexFaultError = 0;
  owned = 0;
  eventsElsewhere.clear();
  mutexesElsewhere.clear();
  eventsAtMutex.clear();
  guardedFolder.clear();
  clearMutexRecords();
}

// A "\\?\" path is compared without its prefix.
static bool isWithinGuardedFolder(const WCHAR* windowsPath) {
  if (guardedFolder.empty()) return true;
  std::u16string full;
  if (windowsPath == NULL || !fullWindowsPath(windowsPath, full)) return false;
  if (full.compare(0, 4, u"\\\\?\\") == 0) full.erase(0, 4);
  if (full.size() < guardedFolder.size() || !equalNoCase(full.substr(0, guardedFolder.size()), guardedFolder)) {
    return false;
  }
  return full.size() == guardedFolder.size() || full[guardedFolder.size()] == u'\\';
}

void noteFileOperation(const WCHAR* windowsPath) {
  if (owned == 0 && isWithinGuardedFolder(windowsPath)) unguarded++;
}

DWORD waitForMutex(HandleObject* mutex, DWORD milliseconds) {
  // Another process's hold ends only when it wants: a bounded wait times out.
  if (milliseconds != INFINITE && listed(mutexesElsewhere, mutex->name)) return WAIT_TIMEOUT;
  MutexFault fault = mutexFault;
  if (fault == MutexFault::abandoned) mutexFault = MutexFault::none;
  if (fault == MutexFault::waitFails) {
    SetLastError(mutexFaultError);
    return WAIT_FAILED;
  }
  mutex->child++;
  owned++;
  return fault == MutexFault::abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

}  // namespace native

using namespace native;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  nameRecord.push_back(name != NULL ? name : u"");
  for (const auto& [mutexName, eventName] : eventsAtMutex) {
    if (name != NULL && mutexName == name) eventsElsewhere.push_back(eventName);
  }
  if (mutexFault == MutexFault::cannotCreate) {
    SetLastError(mutexFaultError);
    return NULL;
  }
  HANDLE handle = newHandle(mutexHandle);
  HandleObject* object = findHandle(handle, mutexHandle);
  object->name = name != NULL ? name : u"";
  if (initialOwner) waitForMutex(object, INFINITE);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
  HandleObject* object = findHandle(mutex, mutexHandle);
  if (object == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->child == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  object->child--;
  owned--;
  return TRUE;
}

// An event lives while a handle to it is open, in this process or (by the
// fault control) in another one.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  HANDLE handle = newHandle(eventHandle);
  findHandle(handle, eventHandle)->name = name != NULL ? name : u"";
  addEvent(handle, manualReset != FALSE, initialState != FALSE);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  std::u16string wanted = name != NULL ? name : u"";
  if (!wanted.empty() && (listed(eventsElsewhere, wanted) || liveEventNamed(wanted))) {
    HANDLE handle = newHandle(eventHandle);
    findHandle(handle, eventHandle)->name = wanted;
    return handle;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return NULL;
}

// Uppercase by the Unicode tables of the C.UTF-8 locale, unit by unit, so a
// surrogate stays as it is; only LCMAP_UPPERCASE is implemented.
int LCMapStringW(DWORD, DWORD flags, LPCWSTR source, int sourceLength, LPWSTR destination, int destinationLength) {
  static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  if (flags != LCMAP_UPPERCASE || source == NULL || unicode == (locale_t)0) {
    SetLastError(errorInvalidParameter);
    return 0;
  }
  int length = sourceLength >= 0 ? sourceLength : (int)unitCount(source) + 1;
  if (destinationLength == 0) return length;
  if (destination == NULL || destinationLength < length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i < length; i++) {
    WCHAR unit = source[i];
    bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    wint_t upper = surrogate ? unit : towupper_l((wint_t)unit, unicode);
    destination[i] = upper <= 0xFFFF ? (WCHAR)upper : unit;
  }
  return length;
}

// Ordinal comparison, unit by unit; ignoring case compares the units upper-
// cased by the same tables as LCMapStringW, as the system does.
int CompareStringOrdinal(LPCWSTR left, int leftLength, LPCWSTR right, int rightLength, BOOL ignoreCase) {
  if (left == NULL || right == NULL) {
    SetLastError(errorInvalidParameter);
    return 0;
  }
  size_t leftCount = leftLength >= 0 ? (size_t)leftLength : unitCount(left);
  size_t rightCount = rightLength >= 0 ? (size_t)rightLength : unitCount(right);
  std::u16string a(left, leftCount), b(right, rightCount);
  if (ignoreCase) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, a.data(), (int)a.size(), &a[0], (int)a.size());
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, b.data(), (int)b.size(), &b[0], (int)b.size());
  }
  int order = a.compare(b);
  return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}
