#include "extract.h"
#include "build_state.h"
#include "unpack_window.h"

#include "../core/checksum.h"
#include "../core/fatal.h"
#include "../core/buffers.h"
#include "../core/text.h"
#include "../resources/attached_format.h"
#include "directories.h"
#include "payload.h"

// The disk value through a mapping of the whole file: what a file that
// cannot be read (a range another program has locked) is still checked by.
static uint32_t checksumByMapping(HANDLE file, uint64_t length) {
  HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
  if (mapping == NULL) return 0;
  const unsigned char* view = (const unsigned char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == NULL) {
    CloseHandle(mapping);
    return 0;
  }
  uint32_t crc = checksumBytes(0, view, length);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return streamChecksum(crc);
}

// The file is read through the write buffer, which holds no content while an
// entry is checked. Under Wine a read costs no request of its server once the
// size has fetched the file's descriptor, where a mapping and its view cost
// five; natively a read is cheaper than faulting in a view too (bench/NOTES.md).
static uint32_t checksumByReading(HANDLE file, uint64_t length) {
  uint32_t crc = 0;
  uint32_t value = 0;
  for (uint64_t left = length; left > 0;) {
    DWORD count = (DWORD)(left < writeBufferSize ? left : writeBufferSize);
    DWORD got = 0;
    if (!ReadFile(file, writeBuffer, count, &got, NULL)) {
      value = checksumByMapping(file, length);
      break;
    }
    if (got == 0) break;  // cut short since its size was taken: not the file it was, 0
    crc = checksumBytes(crc, writeBuffer, got);
    left -= got;
    if (left == 0) value = streamChecksum(crc);
    checkedBytesAhead = checkedBytesAhead + got;
    noteUnpackStep();
  }
  checkedBytesAhead = 0;  // the stream's own count takes over
  return value;
}

// One open for the size and the content. `empty` tells a file that is there
// and empty (disk value 0) from one that is not there; `lastWrite`, when
// given, gets the file's last-write time (0 without a file).
static uint32_t diskValue(const WCHAR* path, bool& empty, uint64_t* lastWrite) {
  empty = false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // The whole 64-bit length: a low part of 0xFFFFFFFF is a real size unless
  // the call reports an error.
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(file, &high);
  uint32_t value = 0;
  if (low != INVALID_FILE_SIZE || GetLastError() == ERROR_SUCCESS) {
    uint64_t length = ((uint64_t)high << 32) | low;
    empty = length == 0;
    if (length > 0) value = checksumByReading(file, length);
  }
  FILETIME written;
  if (lastWrite != NULL && GetFileTime(file, NULL, NULL, &written)) {
    *lastWrite = ((uint64_t)written.dwHighDateTime << 32) | written.dwLowDateTime;
  }
  CloseHandle(file);
  return value;
}

uint32_t fileChecksum(const WCHAR* path) {
  bool empty = false;
  return diskValue(path, empty, NULL);
}

static uint64_t readLittleEndian(unsigned count) {
  unsigned char bytes[8];
  readPayload(bytes, count);
  uint64_t value = 0;
  for (unsigned i = count; i > 0; i--) value = (value << 8) | bytes[i - 1];
  return value;
}

void extractEntry(const WCHAR* path) {
  uint64_t size = readLittleEndian(entrySizeBytes);
  uint32_t checksum = (uint32_t)readLittleEndian(entryChecksumBytes);
  // 0 is the disk value of a missing file, so a stored 0 would take a file
  // that is not there as in place; the stream holds 1 for it, and 0 is damage.
  if (checksum == 0) fatalError("Error, couldn't decode attached data.");
  HANDLE file = INVALID_HANDLE_VALUE;
  bool empty = false;
  // With a record to come, what the file showed when its content was
  // checked: the record vouches for no file that changed after that.
  uint64_t checkedTime = 0;
  uint32_t value = diskValue(path, empty, notingBuildEntries() ? &checkedTime : NULL);
  // An empty file has the disk value 0, which never matches: an empty entry
  // whose file is there and empty is left alone, so that a start while the
  // program holds that file open writes nothing and does not fail. An empty
  // entry carries 1, the checksum of no bytes; another value is damage,
  // which the write path below reports.
  bool emptyInPlace = size == 0 && checksum == 1 && empty;
  if (value != checksum && !emptyInPlace) {
    createParentDirectories(path);  // a directory that cannot be made fails the open
    file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) fatalOpenForWriting(path);
  }
  // The content is taken out of the stream whether it is written or not. What
  // is written is checksummed on its way, since a frame without a content
  // checksum is accepted too: damaged data that decodes must not start the child.
  uint32_t written = 0;
  for (uint64_t left = size; left > 0;) {
    DWORD count = (DWORD)(left < writeBufferSize ? left : writeBufferSize);
    readPayload(writeBuffer, count);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD done = 0;
      if (!WriteFile(file, writeBuffer, count, &done, NULL)) {
        fatalSystemError("Error, couldn't unpack file to target path.", GetLastError());
      }
      noteUnpackStep();
      written = checksumBytes(written, writeBuffer, count);
    }
    left -= count;
  }
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    if (streamChecksum(written) != checksum) fatalError("Error, couldn't decode attached data.");
  }
  noteBuildEntry(size, file != INVALID_HANDLE_VALUE ? 0 : checkedTime);
}

static bool isSeparator(WCHAR unit) {
  return unit == W('\\') || unit == W('/');  // the system reads both
}

// False for a name that could lead out of the target directory: a root, a
// drive or stream (":"), or a component of dots and spaces alone other than
// ".", which the system may read as ".."; and for a component that the
// system opens as a device (resources/attached_format.h), whose data would
// never reach a file. The packer writes none of these.
bool staysInside(const WCHAR* name) {
  if (isSeparator(name[0])) return false;
  size_t start = 0;  // of the current component
  bool onlyDots = true;
  for (size_t i = 0;; i++) {
    WCHAR unit = name[i];
    if (unit == W(':')) return false;
    if (unit == 0 || isSeparator(unit)) {
      bool currentDirectory = i - start == 1 && name[start] == W('.');
      if (onlyDots && i > start && !currentDirectory) return false;
      if (isDeviceComponent(name + start, i - start)) return false;
      if (unit == 0) return true;
      start = i + 1;
      onlyDots = true;
    } else if (unit != W('.') && unit != W(' ')) {
      onlyDots = false;
    }
  }
}

void extractFiles() {
  for (;;) {
    WCHAR unit = (WCHAR)readLittleEndian(2);
    if (unit == 0) return;  // the empty name ends the file stream
    size_t length = 0;
    while (unit != 0) {
      if (length + 1 >= entryNameCapacity) abortProcess();
      entryName[length++] = unit;
      unit = (WCHAR)readLittleEndian(2);
    }
    entryName[length] = 0;
    if (!staysInside(entryName)) fatalError("Error, couldn't decode attached data.");
    copyText(entryPath, pathCapacity, targetDirectory);
    appendUnit(entryPath, pathCapacity, W('\\'));
    appendText(entryPath, pathCapacity, entryName);
    if (childExecutable[0] == 0) copyText(childExecutable, pathCapacity, entryPath);
    extractEntry(entryPath);
  }
}
