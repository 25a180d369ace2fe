// The handle table: every handle is a small heap object that is looked up
// before use, so a stale or made-up value fails with ERROR_INVALID_HANDLE.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "internal.h"

namespace native {

// Never destroyed: a handle left open at exit is the system's to close, as on
// Windows, and stays reachable for the leak checker.
static std::set<HandleObject*>& liveHandles = *new std::set<HandleObject*>;
static std::map<const void*, size_t>& liveViews = *new std::map<const void*, size_t>;  // base to length

// The table is shared with threads the caller starts (console events run on
// their own threads on Windows).
static std::recursive_mutex& tableLock = *new std::recursive_mutex;

// Standard handles are fixed values, never objects; closing one is allowed.
static const uintptr_t standardHandleBase = 0x50;

HANDLE newHandle(uint32_t kind) {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  HandleObject* object = new HandleObject{kind, -1, 0, 0, 0, u"", NULL, "", false};
  liveHandles.insert(object);
  return object;
}

HandleObject* findHandle(HANDLE handle, uint32_t kind) {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  auto found = liveHandles.find((HandleObject*)handle);
  if (found == liveHandles.end() || (*found)->kind != kind) return NULL;
  return *found;
}

bool liveEventNamed(const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  for (HandleObject* handle : liveHandles) {
    if (handle->kind == eventHandle && handle->name == name) return true;
  }
  return false;
}

void addView(const void* address, size_t length) {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  liveViews[address] = length;
}

bool removeView(const void* address, size_t& length) {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  auto found = liveViews.find(address);
  if (found == liveViews.end()) return false;
  length = found->second;
  liveViews.erase(found);
  return true;
}

// Process and thread handles count too: a launcher that leaves one open leaks it.
int openHandles() {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  return (int)(liveViews.size() + liveHandles.size());
}

void closeOpenHandles() {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  for (HandleObject* handle : liveHandles) {
    if (handle->kind == fileHandle) finishFileHandle(handle);
    if (handle->descriptor >= 0) close(handle->descriptor);
    if (handle->entries != NULL) closedir((DIR*)handle->entries);
    delete handle;
  }
  liveHandles.clear();
  for (const auto& [address, length] : liveViews) munmap(const_cast<void*>(address), length);
  liveViews.clear();
}

}  // namespace native

using namespace native;

BOOL CloseHandle(HANDLE object) {
  uintptr_t value = (uintptr_t)object;
  if (value >= standardHandleBase && value < standardHandleBase + 12 && value % 4 == 0) return TRUE;
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  auto found = liveHandles.find((HandleObject*)object);
  if (found == liveHandles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HandleObject* handle = *found;
  liveHandles.erase(found);
  forgetWaitable(handle);
  if (handle->kind == fileHandle) finishFileHandle(handle);
  if (handle->descriptor >= 0) close(handle->descriptor);
  if (handle->entries != NULL) closedir((DIR*)handle->entries);
  delete handle;
  return TRUE;
}

static int standardIndex(DWORD which) {
  switch (which) {
    case STD_INPUT_HANDLE: return 0;
    case STD_OUTPUT_HANDLE: return 1;
    case STD_ERROR_HANDLE: return 2;
    default: return -1;
  }
}

namespace native {

static StandardHandle standardKinds[3];

void setStandardHandle(DWORD which, StandardHandle kind) {
  int index = standardIndex(which);
  if (index >= 0) standardKinds[index] = kind;
}

void resetStandardHandles() {
  for (StandardHandle& kind : standardKinds) kind = StandardHandle::pipe;
}

}  // namespace native

HANDLE GetStdHandle(DWORD which) {
  int index = standardIndex(which);
  if (index < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  switch (standardKinds[index]) {
    case StandardHandle::null: return NULL;
    case StandardHandle::invalid: return INVALID_HANDLE_VALUE;
    default: return (HANDLE)(standardHandleBase + 4 * (uintptr_t)index);
  }
}

DWORD GetFileType(HANDLE file) {
  uintptr_t value = (uintptr_t)file;
  if (value >= standardHandleBase && value < standardHandleBase + 12 && value % 4 == 0) {
    SetLastError(ERROR_SUCCESS);
    switch (standardKinds[(value - standardHandleBase) / 4]) {
      case StandardHandle::pipe: return FILE_TYPE_PIPE;
      case StandardHandle::console: return FILE_TYPE_CHAR;
      case StandardHandle::file: return FILE_TYPE_DISK;
      default: return FILE_TYPE_UNKNOWN;
    }
  }
  if (findHandle(file, fileHandle) != NULL) return FILE_TYPE_DISK;
  SetLastError(ERROR_INVALID_HANDLE);
  return FILE_TYPE_UNKNOWN;
}
