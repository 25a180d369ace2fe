// The wide-text helpers of platform/win32.h over the system C runtime, where
// WCHAR and wchar_t are the same 16-bit type.
#include "../win32.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

int compareTextNoCase(const WCHAR* left, const WCHAR* right) {
  return _wcsicmp(left, right);
}

bool isWideDigit(WCHAR character) {
  return iswdigit(character) != 0;
}

WCHAR* duplicateText(const WCHAR* text) {
  return _wcsdup(text);
}

int widenByte(WCHAR* out, char byte) {
  char bytes[2] = {byte, 0};
  return mbtowc(out, bytes, 2);
}

// The text goes out in the system's ANSI code page, as narrow output of a
// Windows program does; a character that the code page lacks becomes "?"
// instead of cutting the line short, so the report stays whole.
void printWithText(FILE* stream, const char* format, const WCHAR* text) {
  static char narrow[4 * 32768];
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL) == 0) {
    strcpy(narrow, "?");
  }
  static char line[sizeof narrow + 256];
  const char* placeholder = strstr(format, "%ls");
  if (placeholder == NULL) {
    fputs(format, stream);
    return;
  }
  size_t before = (size_t)(placeholder - format);
  memcpy(line, format, before);
  strcpy(line + before, narrow);
  strcat(line + before, placeholder + 3);
  fputs(line, stream);
}
