// Directory creation for the write path, with a run-wide list of directories
// known to exist.
#pragma once

#include "../platform/win32.h"

// True when the directory counts as existing afterwards.
bool makeDirectory(const WCHAR* path);
// Makes every directory above the path's last component; true when all exist.
bool createParentDirectories(const WCHAR* path);
