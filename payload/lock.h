// One extraction at a time per target directory, across the user's processes.
#pragma once

#include "../platform/win32.h"

// Waits until no other launcher extracts into the target directory. When the
// lock cannot be had, extraction goes on without it: it never stops a start.
void lockTargetDirectory();
// Lets the next launcher in; nothing when the lock was not had.
void unlockTargetDirectory();
