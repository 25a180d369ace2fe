// Bounded UTF-16 text in fixed buffers. A buffer of N units holds at most
// N - 1 characters and the NUL; a write that would need more ends the process
// through abortProcess, so text is never cut short.
#pragma once

#include "../platform/win32.h"

size_t textLength(const WCHAR* text);
bool textEquals(const WCHAR* left, const WCHAR* right);
void copyText(WCHAR* buffer, size_t capacity, const WCHAR* text);
void appendText(WCHAR* buffer, size_t capacity, const WCHAR* text);
void appendUnit(WCHAR* buffer, size_t capacity, WCHAR unit);
// Appends when the text fits; otherwise leaves the buffer as it was and gives
// false: for work whose failure must never end the run.
bool tryAppendText(WCHAR* buffer, size_t capacity, const WCHAR* text);
// Widens narrow ASCII text through the C runtime, one byte at a time, into a buffer.
void widenText(WCHAR* buffer, size_t capacity, const char* text);
// Position of the last backslash at or after index `from`, or -1.
long lastBackslash(const WCHAR* text, size_t from);
