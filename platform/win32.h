// The one header through which launcher code reaches the system.
//
// On Windows it is <windows.h> and friends. On Linux it declares the same
// subset of the Win32 API, implemented over POSIX in platform/posix/, so the
// launcher sources compile unchanged in both builds. Besides the API it gives a
// few C-runtime operations whose wide forms differ between the two (wchar_t is
// 16-bit on Windows, 32-bit on Linux): launcher code calls these and never the
// C library's wide-string functions.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef _WIN32

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#define W(text) L##text

#else

#include "posix/win32_native.h"

#define W(text) u##text

#endif

// What GetFileInformationByHandleEx gives for FileIdInfo: the volume's serial
// number and the file's 128-bit ID. Windows 8 and later answer it; the
// headers declare it only for builds that require them, and the launcher,
// built for Vista, asks for it and falls back where the system refuses.
struct FileIdInformation {
  ULONGLONG volumeSerialNumber;
  BYTE fileId[16];
};
static const FILE_INFO_BY_HANDLE_CLASS fileIdInformationClass = (FILE_INFO_BY_HANDLE_CLASS)18;

// Compares two UTF-16 strings whole, folding only the ASCII letters A to Z,
// as the C runtime's case-insensitive wide comparison does in its default locale.
int compareTextNoCase(const WCHAR* left, const WCHAR* right);

// True for the characters of the C runtime's wide digit class (default locale).
bool isWideDigit(WCHAR character);

// Heap copy of a UTF-16 string, or NULL when it cannot be allocated.
WCHAR* duplicateText(const WCHAR* text);

// The C runtime's mbtowc on one byte: returns its result (1 when one byte was used).
int widenByte(WCHAR* out, char byte);

// fprintf with one "%ls" argument that is a UTF-16 string.
void printWithText(FILE* stream, const char* format, const WCHAR* text);

// Element 0 of the wide argument vector that the C runtime built at start-up, or NULL.
const WCHAR* programArgumentZero();

// Ends the process at once without a message: through fail-fast where the
// system offers it (status 0xC0000409), otherwise with exit code 3.
[[noreturn]] void abortProcess();
