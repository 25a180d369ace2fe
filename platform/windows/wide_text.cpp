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

void printWithText(FILE* stream, const char* format, const WCHAR* text) {
  fprintf(stream, format, text);
}
