// Removing a folder of an older build and everything in it, while the
// program runs: entry by entry, each taken only when it is the launcher's own
// (own_entries.h) and removed through its handle, so that nothing swapped in
// between the check and the removal is touched.
#pragma once

#include "../platform/win32.h"

// True once `program` (a process handle) has ended; never for NULL.
bool programHasEnded(HANDLE program);
// Removes what the folder open as `folder` (with DELETE access), whose final
// path `path` holds (a buffer of pathCapacity units, given back as it came),
// contains, and asks for the folder's own removal at its close. What is not
// its own (a link, a file of several names) stays, and so does every folder
// above it; so do entries in use. Stops between two entries once `program`
// has ended (it looks every few entries). True when the folder will go at
// its close.
bool removeFolderTree(HANDLE folder, WCHAR* path, HANDLE program);
// Removes one file, or an empty folder, at its handle (opened with DELETE and
// FILE_WRITE_ATTRIBUTES access), read-only or not, at its close; false when
// it cannot.
bool removeAtClose(HANDLE file);
