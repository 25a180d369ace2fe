// Standard output and standard error, every write checked: an output that is
// lost ends the run with exit code 2 instead of passing for a success, and a
// closed pipe ends it silently, as SIGPIPE ends a command-line tool, after
// the temporaries are removed.
#pragma once

#include <stdio.h>

// MinGW-w64's C++ printf is its own C99 one, which takes %zu.
#ifdef __MINGW32__
#define QUARLO_PRINTF_FORMAT gnu_printf
#else
#define QUARLO_PRINTF_FORMAT printf
#endif

// printf to standard output.
void printOut(const char* format, ...) __attribute__((format(QUARLO_PRINTF_FORMAT, 1, 2)));
// Flushes standard output; also catches a write lost earlier in its buffer.
void flushOut();
// Ends the run for a failed write of `stream` (standard output or error),
// with errno as the write left it.
[[noreturn]] void failStandardStream(FILE* stream);
