// Cached extraction of the file stream into the target directory.
#pragma once

#include "../platform/win32.h"

// Reads every entry up to the empty name, writing or skipping each, and
// records the first entry path as the child executable.
void extractFiles();
// Size, checksum and content of the entry whose name was just read.
void extractEntry(const WCHAR* path);
// CRC-32 of the file at `path` (1 in place of 0), or 0 when there is no usable file.
uint32_t fileChecksum(const WCHAR* path);
// False for an entry name that could lead out of the target directory or
// names a device.
bool staysInside(const WCHAR* name);
