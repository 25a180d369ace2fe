#include "fatal.h"

#include <stdlib.h>

// Shown in place of the system's text when FormatMessageA has none for the
// code (a system without English message texts, or an unknown code).
static char missingSystemText[] = "no description available";

// The C runtime buffers standard output and error that go to a pipe or a
// file, and abort flushes nothing: every report is flushed whole before
// anything can end the process.
void fatalError(const char* message) {
  puts(message);
  fflush(stdout);
  exit(2);
}

void printSystemError(const char* message, DWORD code) {
  char* text = NULL;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                NULL, code, 0x0409, (LPSTR)&text, 0, NULL);
  if (length == 0 || text == NULL) {
    text = missingSystemText;
  } else {
    // Line ends go from the end of the text so that the report stays one line.
    for (DWORD i = length; i > 0; i--) {
      if (text[i - 1] != '\r' && text[i - 1] != '\n') break;
      text[i - 1] = 0;
    }
  }
  // The code is a 32-bit value: above 0x7FFFFFFF it prints as a negative number.
  fprintf(stderr, "%s ([Error %ld] %s)\n", message, (long)(int32_t)code, text);
  fflush(stderr);
}

void fatalSystemError(const char* message, DWORD code) {
  printSystemError(message, code);
  exit(2);
}

void fatalOpenForWriting(const WCHAR* path) {
  printWithText(stderr, "Error, failed to open '%ls' for writing.\n", path);
  fflush(stderr);
  exit(2);
}

void fatalExpandSpec(const WCHAR* spec) {
  printWithText(stderr, "Error, couldn't runtime expand spec '%ls'.\n", spec);
  fflush(stderr);
  abortProcess();
}
