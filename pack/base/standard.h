// Standard output and standard error, every write checked: an output that is
// lost fails the run (PackError's lost streams) instead of passing for a
// success, and the command ends it with exit code 2, or silently for a closed
// pipe, as SIGPIPE ends a command-line tool.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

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
// Fails the run for a failed write of `stream` (standard output or error),
// with errno as the write left it.
[[noreturn]] void failStandardStream(FILE* stream);

// "quarlo-pack: KIND: MESSAGE" on standard error, after what standard output holds.
void printMessageLine(const char* kind, const std::string& message);
// A warning line that does not stop the run.
void warn(const std::string& message);
// Every warning of this run so far, for --json.
const std::vector<std::string>& warningsSoFar();
