// The window of a long start (--unpack-window): "Preparing <product>…" with
// the product's icon and a bar of the file stream done. The unpacking stays
// on the main thread, which only counts; the window runs on a thread of its
// own, made only once a start has been checking or writing files for a
// second, so a start whose check ends sooner (a warm one of a few files, a
// quick check) never has one.
#pragma once

#include "../platform/win32.h"

// How long a start writes before its window appears.
static const ULONGLONG unpackWindowDelayMilliseconds = 1000;

// Bytes of the file stream read so far, of streamLength (resources/constants.h).
extern volatile uint64_t streamBytesRead;
// Bytes read so far of the cached file being checked, whose entry's content
// the stream has not yet given: on a warm start the bar goes by bytes checked.
extern volatile uint64_t checkedBytesAhead;

// Called on each write of a file's content and each read of a file being
// checked; starts the window when due. Does nothing unless the launcher was
// packed with the window.
void noteUnpackStep();
// Once the program's process exists: lets it take the foreground and tells
// the window's thread to close the window.
void closeUnpackWindow(DWORD programProcessId);
