// Line-oriented reports of the Wine test programs: ASCII "key=value" lines in a
// fixed buffer. Values are UTF-16 text escaped one unit at a time, so the
// reader recovers the exact units: printable ASCII stays, a backslash is "\\",
// every other unit is "\uXXXX".
#pragma once

#include <windows.h>

#include <stddef.h>

struct Report {
  char* bytes;
  size_t capacity;
  size_t length;
  bool overflowed;
};

void appendBytes(Report* report, const char* bytes, size_t count);
void appendAscii(Report* report, const char* text);
void appendEscaped(Report* report, const WCHAR* text, size_t units);
void appendEscapedText(Report* report, const WCHAR* text);
void appendNumber(Report* report, unsigned long long value);
void appendHex32(Report* report, DWORD value);
void appendHexBytes(Report* report, const unsigned char* bytes, size_t count);
// "key=" escaped value and a line feed.
void appendTextLine(Report* report, const char* key, const WCHAR* value);
void appendNumberLine(Report* report, const char* key, unsigned long long value);

// Writes all bytes to a handle, retrying short writes; false when the handle refuses.
bool writeAll(HANDLE handle, const void* bytes, size_t count);
