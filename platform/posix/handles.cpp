// The handle table: every handle is a small heap object that is looked up
// before use, so a stale or made-up value fails with ERROR_INVALID_HANDLE.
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
  HandleObject* object = new HandleObject{kind, -1, 0, 0, 0};
  liveHandles.insert(object);
  return object;
}

HandleObject* findHandle(HANDLE handle, uint32_t kind) {
  std::lock_guard<std::recursive_mutex> hold(tableLock);
  auto found = liveHandles.find((HandleObject*)handle);
  if (found == liveHandles.end() || (*found)->kind != kind) return NULL;
  return *found;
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
    if (handle->descriptor >= 0) close(handle->descriptor);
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
  if (handle->descriptor >= 0) close(handle->descriptor);
  delete handle;
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  switch (which) {
    case STD_INPUT_HANDLE: return (HANDLE)standardHandleBase;
    case STD_OUTPUT_HANDLE: return (HANDLE)(standardHandleBase + 4);
    case STD_ERROR_HANDLE: return (HANDLE)(standardHandleBase + 8);
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
}
