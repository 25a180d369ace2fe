// The lock is a named mutex in the logon session's namespace. Its name comes
// from the target directory as Windows compares paths (case-insensitively),
// hashed so that it stays short and holds no backslash; a collision only makes
// two directories take turns.
#include "lock.h"

#include <zlib.h>  // crc32

#include "../core/buffers.h"
#include "../core/text.h"

static HANDLE lock;  // NULL while extraction runs without it
static WCHAR folded[pathCapacity];
static WCHAR lockName[directoryObjectNameCapacity];

static const char hexDigits[] = "0123456789abcdef";

bool nameDirectoryObject(WCHAR name[directoryObjectNameCapacity], const WCHAR* prefix, const WCHAR* directory) {
  size_t length = textLength(directory);
  while (length > 0 && directory[length - 1] == W('\\')) length--;  // "C:\x\" is "C:\x"
  if (length == 0 || length >= pathCapacity || textLength(prefix) + 9 > directoryObjectNameCapacity) return false;
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, directory, (int)length, folded, (int)pathCapacity) !=
      (int)length) {
    return false;
  }
  uint32_t hash = (uint32_t)crc32(0, (const Bytef*)folded, (uInt)(length * sizeof(WCHAR)));
  copyText(name, directoryObjectNameCapacity, prefix);
  for (int shift = 28; shift >= 0; shift -= 4) {
    appendUnit(name, directoryObjectNameCapacity, (WCHAR)hexDigits[(hash >> shift) & 15]);
  }
  return true;
}

void lockTargetDirectory() {
  if (!nameDirectoryObject(lockName, extractionLockPrefix, targetDirectory)) return;
  lock = CreateMutexW(NULL, FALSE, lockName);
  if (lock == NULL) return;  // for example denied: extract as without a lock
  // An abandoned mutex is taken all the same: its holder died mid-extraction
  // and the checksums repair what it left.
  DWORD waited = WaitForSingleObject(lock, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(lock);
    lock = NULL;
  }
}

void unlockTargetDirectory() {
  if (lock == NULL) return;
  ReleaseMutex(lock);
  CloseHandle(lock);
  lock = NULL;
}
