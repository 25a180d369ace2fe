// Read-only file mappings and their views over mmap.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"

namespace native {

// Views start at multiples of the system's allocation granularity.
static const uint64_t allocationGranularity = 65536;
static int mappingCalls;

int mappingsCreated() { return mappingCalls; }
void clearMappingRecords() { mappingCalls = 0; }

// Gives a failing CreateFileMappingW its error and its NULL result in one expression; a failed
// mapping is NULL, not INVALID_HANDLE_VALUE.
static HANDLE failMapping(DWORD error) {
  SetLastError(error);
  return NULL;
}

}  // namespace native

using namespace native;

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumHigh,
                          DWORD maximumLow, LPCWSTR) {
  mappingCalls++;
  HandleObject* source = findHandle(file, fileHandle);
  if (source == NULL) return failMapping(file == INVALID_HANDLE_VALUE ? errorInvalidParameter : ERROR_INVALID_HANDLE);
  if (protect != PAGE_READONLY) return failMapping(errorInvalidParameter);
  if ((source->access & GENERIC_READ) == 0) return failMapping(ERROR_ACCESS_DENIED);
  struct stat status;
  if (fstat(source->descriptor, &status) != 0) return failMapping(errorFromErrno(errno));
  uint64_t fileLength = (uint64_t)status.st_size;
  uint64_t maximum = ((uint64_t)maximumHigh << 32) | maximumLow;
  // A mapping of the whole file needs a file with content; a read-only one
  // cannot grow the file.
  if (maximum == 0 && fileLength == 0) return failMapping(ERROR_FILE_INVALID);
  if (maximum > fileLength) return failMapping(ERROR_ACCESS_DENIED);
  // The mapping outlives the file handle, as on Windows: it keeps its own descriptor.
  int descriptor = fcntl(source->descriptor, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return failMapping(errorFromErrno(errno));
  HANDLE mapping = newHandle(mappingHandle);
  HandleObject* object = findHandle(mapping, mappingHandle);
  object->descriptor = descriptor;
  object->length = maximum != 0 ? maximum : fileLength;
  SetLastError(ERROR_SUCCESS);
  return mapping;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T length) {
  HandleObject* object = findHandle(mapping, mappingHandle);
  if (object == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  if (access != FILE_MAP_READ) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  uint64_t offset = ((uint64_t)offsetHigh << 32) | offsetLow;
  if (offset % allocationGranularity != 0) {
    SetLastError(errorMappedAlignment);
    return NULL;
  }
  // Testing the offset first keeps the subtraction from wrapping. With 100000 bytes mapped and
  // offset 65536, a length up to 34464 passes.
  if (offset >= object->length || length > object->length - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  // Length 0 means the rest of the mapping, 34464 bytes in that example.
  size_t span = length != 0 ? length : (size_t)(object->length - offset);
  void* view = mmap(NULL, span, PROT_READ, MAP_SHARED, object->descriptor, (off_t)offset);
  if (view == MAP_FAILED) {
    SetLastError(errorFromErrno(errno));
    return NULL;
  }
  // munmap needs the length, which UnmapViewOfFile is not given, so it is recorded under the base
  // address.
  addView(view, span);
  return view;
}

// Only the exact base address of a view is accepted; removeView drops the entry, so a second call
// fails with errorInvalidAddress.
BOOL UnmapViewOfFile(LPCVOID view) {
  size_t length = 0;
  if (!removeView(view, length)) {
    SetLastError(errorInvalidAddress);
    return FALSE;
  }
  munmap((void*)view, length);
  return TRUE;
}
