#include "fatal.h"

#include <stdlib.h>

#include "buffers.h"
#include "error_box.h"

// Shown in place of the system's text when FormatMessageA has none for the
// code (a system without English message texts, or an unknown code).
static char missingSystemText[] = "no description available";

// The line as a message box shows it: the same text, built beside the stream's.
// Room for the longest path and message; a longer system text is cut here
// only, never on the stream.
static WCHAR boxLine[pathCapacity + 1024];
static size_t boxLength;

static void addUnitToBoxLine(WCHAR unit) {
  if (boxLength + 1 >= sizeof boxLine / sizeof boxLine[0]) return;
  boxLine[boxLength++] = unit;
  boxLine[boxLength] = 0;
}

static void addNarrowToBoxLine(const char* text) {
  for (size_t i = 0; text[i] != 0; i++) {
    WCHAR unit = 0;
    if (widenByte(&unit, text[i]) != 1) unit = W('?');
    addUnitToBoxLine(unit);
  }
}

static void addWideToBoxLine(const WCHAR* text) {
  for (size_t i = 0; text[i] != 0; i++) addUnitToBoxLine(text[i]);
}

static void startBoxLine(const char* text) {
  boxLength = 0;
  boxLine[0] = 0;
  addNarrowToBoxLine(text);
}

// The C runtime buffers standard output and error that go to a pipe or a
// file, and abort flushes nothing: every report is flushed whole before
// anything can end the process.
void fatalError(const char* message) {
  puts(message);
  fflush(stdout);
  startBoxLine(message);
  showUnreadLine(STD_OUTPUT_HANDLE, boxLine);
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
  char number[32];
  snprintf(number, sizeof number, " ([Error %ld] ", (long)(int32_t)code);
  startBoxLine(message);
  addNarrowToBoxLine(number);
  addNarrowToBoxLine(text);
  addNarrowToBoxLine(")");
}

void fatalSystemError(const char* message, DWORD code) {
  printSystemError(message, code);
  showUnreadLine(STD_ERROR_HANDLE, boxLine);
  exit(2);
}

void fatalOpenForWriting(const WCHAR* path) {
  printWithText(stderr, "Error, failed to open '%ls' for writing.\n", path);
  fflush(stderr);
  startBoxLine("Error, failed to open '");
  addWideToBoxLine(path);
  addNarrowToBoxLine("' for writing.");
  showUnreadLine(STD_ERROR_HANDLE, boxLine);
  exit(2);
}

void fatalExpandSpec(const WCHAR* spec) {
  printWithText(stderr, "Error, couldn't runtime expand spec '%ls'.\n", spec);
  fflush(stderr);
  startBoxLine("Error, couldn't runtime expand spec '");
  addWideToBoxLine(spec);
  addNarrowToBoxLine("'.");
  showUnreadLine(STD_ERROR_HANDLE, boxLine);
  abortProcess();
}
