#include "held_locks.h"

static const int heldLockCapacity = 4;

static HANDLE heldLocks[heldLockCapacity];
static int heldLockCount;

void noteHeldLock(HANDLE mutex) {
  if (heldLockCount == heldLockCapacity) {  // never with the two the run takes
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return;
  }
  heldLocks[heldLockCount++] = mutex;
}

void releaseHeldLocks() {
  // The last taken goes first, the reverse of the order they were waited for.
  while (heldLockCount > 0) {
    HANDLE mutex = heldLocks[--heldLockCount];
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
}
