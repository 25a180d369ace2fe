#include "fatal.h"

#include <stdlib.h>
#include <string.h>

#include "buffers.h"
#include "error_box.h"
#include "../resources/constants.h"

// Shown in place of the system's text when FormatMessageA has none for the
// code (a system without English message texts, or an unknown code).
static char missingSystemText[] = "no description available";

// Every message of the launcher, with the plain words a box shows above it:
// what happened, in the user's terms, and what the user can do. A message
// with a path or a spec holds "%ls" where it goes.
struct Message {
  const char* line;
  const char* happened;
  bool namesTargetFolder;  // the folder follows the words of what happened
  const char* remedy;
};

static const char expandSpecLine[] = "Error, couldn't runtime expand spec '%ls'.";
static const char openForWritingLine[] = "Error, failed to open '%ls' for writing.";
static const char damaged[] = "its file is damaged or incomplete";
static const char downloadAgain[] = "Download or copy it again, then start the new copy.";
static const char notWritten[] = "its files could not be written to ";
static const char freeSpace[] =
    "Free some disk space or check that the folder may be written, then start it again.";

static const Message messages[] = {
    {expandSpecLine, "the folder for its files could not be found on this computer",
     false, "Tell the program's maker what the line below says."},
    {"Error, failed to register signal handler.", "Windows refused it a setting that every program gets", false,
     "Start it again; if that fails too, restart the computer."},
    {"Error, couldn't find attached data header.", damaged, false, downloadAgain},
    {"Error, couldn't allocate memory.", "there was not enough memory", false,
     "Close some other programs, then start it again."},
    {"Error, couldn't decode attached data.", damaged, false, downloadAgain},
    {openForWritingLine, notWritten, true, freeSpace},
    {"Error, couldn't unpack file to target path.", notWritten, true, freeSpace},
    {"Error, couldn't launch child", "Windows refused to start the program it had unpacked", false,
     "Check that security software on this computer allows it, then start it again."},
};
// A message missing from the table still gets words a user can act on.
static const Message unlisted = {"", "something went wrong", false,
                                 "Start it again; if that fails too, tell the program's maker."};

static const Message* messageFor(const char* line) {
  for (const Message& message : messages) {
    if (strcmp(message.line, line) == 0) return &message;
  }
  return &unlisted;
}

// The report's line, composed once: narrow pieces as they go to the stream,
// and at most one wide one (a path or a spec). The stream gets the pieces as
// they are; the box gets the same pieces widened.
struct Piece {
  const char* narrow;
  const WCHAR* wide;
};
static const size_t pieceCapacity = 5;
static Piece line[pieceCapacity];
static size_t pieceCount;
static const Message* lineMessage;
static char codeText[32];

static void startLine(const Message* message) {
  lineMessage = message;
  pieceCount = 0;
}

static void addNarrow(const char* text) {
  if (pieceCount == pieceCapacity) abortProcess();
  line[pieceCount++] = Piece{text, NULL};
}

static void addWide(const WCHAR* text) {
  if (pieceCount == pieceCapacity) abortProcess();
  line[pieceCount++] = Piece{NULL, text};
}

// Splits a message with "%ls" around its insert; a narrow piece ends at the
// NUL, so the part before "%ls" is copied into a buffer of its own.
static char lineHead[128];
static void startLineWithInsert(const char* format, const WCHAR* insert) {
  const Message* message = messageFor(format);
  startLine(message);
  const char* placeholder = strstr(format, "%ls");
  size_t before = (size_t)(placeholder - format);
  if (before >= sizeof lineHead) abortProcess();
  memcpy(lineHead, format, before);
  lineHead[before] = 0;
  addNarrow(lineHead);
  addWide(insert);
  addNarrow(placeholder + 3);
}

// The C runtime buffers standard output and error that go to a pipe or a
// file, and abort flushes nothing: every report is flushed whole before
// anything can end the process.
static void writeLine(FILE* stream) {
  for (size_t i = 0; i < pieceCount; i++) {
    if (line[i].narrow != NULL) fputs(line[i].narrow, stream);
    else printWithText(stream, "%ls", line[i].wide);
  }
  fputs("\n", stream);
  fflush(stream);
}

// The box's text: the plain words, a blank line, then the exact line. Room
// for the words, the folder and the longest path and message; a longer
// system text is cut here only, never on the stream.
static WCHAR boxText[2 * pathCapacity + 2048];
static size_t boxLength;

static void addUnitToBox(WCHAR unit) {
  if (boxLength + 1 >= sizeof boxText / sizeof boxText[0]) return;
  boxText[boxLength++] = unit;
  boxText[boxLength] = 0;
}

static void addNarrowToBox(const char* text) {
  for (size_t i = 0; text[i] != 0; i++) {
    WCHAR unit = 0;
    if (widenByte(&unit, text[i]) != 1) unit = W('?');
    addUnitToBox(unit);
  }
}

static void addWideToBox(const WCHAR* text) {
  for (size_t i = 0; text[i] != 0; i++) addUnitToBox(text[i]);
}

static void composeBoxText() {
  boxLength = 0;
  boxText[0] = 0;
  if (productName[0] != 0) addWideToBox(productName);
  else addNarrowToBox("The program");
  addNarrowToBox(" could not start: ");
  addNarrowToBox(lineMessage->happened);
  if (lineMessage->namesTargetFolder) addWideToBox(targetDirectory[0] != 0 ? targetDirectory : W("its folder"));
  addNarrowToBox(". ");
  addNarrowToBox(lineMessage->remedy);
  addNarrowToBox("\n\n");
  for (size_t i = 0; i < pieceCount; i++) {
    if (line[i].narrow != NULL) addNarrowToBox(line[i].narrow);
    else addWideToBox(line[i].wide);
  }
}

// The one step between a line on its stream and the end of the run: the box,
// for a line that nobody would read.
static void showLineIfUnread(DWORD stream) {
  composeBoxText();
  showUnreadLine(stream, boxText);
}

void fatalError(const char* message) {
  startLine(messageFor(message));
  addNarrow(message);
  writeLine(stdout);
  showLineIfUnread(STD_OUTPUT_HANDLE);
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
  snprintf(codeText, sizeof codeText, " ([Error %ld] ", (long)(int32_t)code);
  startLine(messageFor(message));
  addNarrow(message);
  addNarrow(codeText);
  addNarrow(text);
  addNarrow(")");
  writeLine(stderr);
}

void fatalSystemError(const char* message, DWORD code) {
  printSystemError(message, code);
  showLineIfUnread(STD_ERROR_HANDLE);
  exit(2);
}

void fatalOpenForWriting(const WCHAR* path) {
  startLineWithInsert(openForWritingLine, path);
  writeLine(stderr);
  showLineIfUnread(STD_ERROR_HANDLE);
  exit(2);
}

void fatalExpandSpec(const WCHAR* spec) {
  startLineWithInsert(expandSpecLine, spec);
  writeLine(stderr);
  showLineIfUnread(STD_ERROR_HANDLE);
  abortProcess();
}
