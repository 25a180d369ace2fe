// The C-runtime helpers of platform/win32.h, as the Windows C runtime behaves
// in its default locale.
#include <stdlib.h>
#include <string.h>

#include "../win32.h"
#include "internal.h"

namespace native {

static const char16_t defaultArgumentZero[] = u"launcher.exe";
static std::u16string argumentZero = defaultArgumentZero;

void setArgumentZero(const std::u16string& argument) { argumentZero = argument; }
void resetRuntime() { argumentZero = defaultArgumentZero; }

}  // namespace native

using namespace native;

// Both sides fold to lower case, so characters between 'Z' and 'a' order as
// the C runtime orders them.
int compareTextNoCase(const WCHAR* left, const WCHAR* right) {
  for (size_t i = 0;; i++) {
    WCHAR a = foldAscii(left[i]);
    WCHAR b = foldAscii(right[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

bool isWideDigit(WCHAR character) { return character >= u'0' && character <= u'9'; }

WCHAR* duplicateText(const WCHAR* text) {
  if (text == NULL) return NULL;
  size_t bytes = (unitCount(text) + 1) * sizeof(WCHAR);
  WCHAR* copy = (WCHAR*)malloc(bytes);
  if (copy != NULL) memcpy(copy, text, bytes);
  return copy;
}

// Every byte is one character of the same value; the NUL byte gives 0.
int widenByte(WCHAR* out, char byte) {
  unsigned char value = (unsigned char)byte;
  if (out != NULL) *out = value;
  return value == 0 ? 0 : 1;
}

void printWithText(FILE* stream, const char* format, const WCHAR* text) {
  std::string converted = text != NULL ? toUtf8(text, unitCount(text)) : std::string("(null)");
  std::string narrowFormat = format;
  size_t at = narrowFormat.find("%ls");
  if (at != std::string::npos) narrowFormat.replace(at, 3, "%s");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  fprintf(stream, narrowFormat.c_str(), converted.c_str());
#pragma GCC diagnostic pop
}

const WCHAR* programArgumentZero() { return argumentZero.c_str(); }

void abortProcess() { abort(); }
