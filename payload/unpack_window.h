// The window of a long first start (--unpack-window): "Preparing <product>…"
// with the product's icon and a bar of the file stream done. The unpacking
// stays on the main thread, which only counts; the window runs on a thread of
// its own, made only once a start has been writing for a second, so a warm
// start, which writes nothing, never has one.
#pragma once

#include "../platform/win32.h"

// How long a start writes before its window appears.
static const ULONGLONG unpackWindowDelayMilliseconds = 1000;

// Bytes of the file stream read so far, of streamLength (resources/constants.h).
extern volatile uint64_t streamBytesRead;

// Called on each write of a file's content; starts the window when due. Does
// nothing unless the launcher was packed with the window.
void noteUnpackWrite();
// Once the program's process exists: lets it take the foreground and tells
// the window's thread to close the window.
void closeUnpackWindow(DWORD programProcessId);
