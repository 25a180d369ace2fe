// One extraction at a time per target directory, across the user's processes.
#pragma once

#include "../platform/win32.h"

static const size_t directoryObjectNameCapacity = 64;
// The names of the per-directory objects: the extraction lock, and the mark
// of a build whose application runs.
static const WCHAR extractionLockPrefix[] = W("Local\\Quarlo-extract-");
static const WCHAR buildInUsePrefix[] = W("Local\\Quarlo-running-");

// The name of a directory's object: the prefix and 8 hex digits of the CRC-32
// of its path as Windows compares paths (upper case, no trailing backslash).
// False when it cannot be made.
bool nameDirectoryObject(WCHAR name[directoryObjectNameCapacity], const WCHAR* prefix, const WCHAR* directory);

// Waits until no other launcher extracts into the target directory. When the
// lock cannot be had, extraction goes on without it: it never stops a start.
void lockTargetDirectory();
// Lets the next launcher in; nothing when the lock was not had.
void unlockTargetDirectory();
