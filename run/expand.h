// Expansion of specs: path templates of literal text and {NAME} tokens.
#pragma once

#include "../platform/win32.h"

// Expands `spec` into `output` (capacity units). False when a token is
// unknown or cannot be resolved, or literal text does not fit; a value that
// does not fit ends the process instead.
bool expandSpec(WCHAR* output, const WCHAR* spec, size_t capacity);
// Appends a shell folder's path at `end`, which has `room` units left.
bool appendShellFolder(WCHAR* end, int folder, size_t room);
// Makes the target directory fully qualified, in place, or ends the process.
void normalizeTargetDirectory();
