// The named mutexes this run owns while it unpacks (its extraction locks),
// kept here, below every stage, so that a fatal report can let them go
// before its box waits for a user: no other start ever waits on this one's box.
#pragma once

#include "../platform/win32.h"

// From now on `mutex`, which this thread has waited for, is let go by
// releaseHeldLocks.
void noteHeldLock(HANDLE mutex);
// Releases and closes every mutex noted, on the thread that took them.
void releaseHeldLocks();
