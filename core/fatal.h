// Fatal error reporting: every error ends the run with at most one line.
#pragma once

#include "../platform/win32.h"

// The message and a line feed on standard output, then exit code 2.
[[noreturn]] void fatalError(const char* message);
// One line on standard error: the message and "([Error %ld] <system text>)".
void printSystemError(const char* message, DWORD code);
[[noreturn]] void fatalSystemError(const char* message, DWORD code);
[[noreturn]] void fatalOpenForWriting(const WCHAR* path);
// Reports a spec that cannot be expanded, as written, and aborts.
[[noreturn]] void fatalExpandSpec(const WCHAR* spec);
