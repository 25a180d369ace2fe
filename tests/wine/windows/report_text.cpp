/*
 * Builds report lines in a caller-supplied buffer and writes finished bytes to a handle. The
 * append functions all funnel into appendBytes, which alone changes length and sets overflowed.
 * They return nothing, so a caller appends everything first and checks overflowed once before
 * writing.
 */
#include "report_text.h"

static const char hexDigits[] = "0123456789abcdef";

void appendBytes(Report* report, const char* bytes, size_t count) {
  // A piece that does not fit is dropped whole, yet a later shorter one may still be stored, so an
  // overflowed report can have gaps.
  if (report->length + count > report->capacity) {
    report->overflowed = true;
    return;
  }
  for (size_t i = 0; i < count; i++) report->bytes[report->length + i] = bytes[i];
  report->length += count;
}

void appendAscii(Report* report, const char* text) {
  size_t count = 0;
  while (text[count] != 0) count++;
  appendBytes(report, text, count);
}

void appendEscaped(Report* report, const WCHAR* text, size_t units) {
  for (size_t i = 0; i < units; i++) {
    WCHAR unit = text[i];
    if (unit == L'\\') {
      appendBytes(report, "\\\\", 2);
    } else if (unit >= 0x20 && unit <= 0x7E) {
      char byte = (char)unit;
      appendBytes(report, &byte, 1);
    } else {
      char escape[6] = {'\\', 'u', hexDigits[(unit >> 12) & 15], hexDigits[(unit >> 8) & 15],
                        hexDigits[(unit >> 4) & 15], hexDigits[unit & 15]};
      appendBytes(report, escape, 6);
    }
  }
}

void appendEscapedText(Report* report, const WCHAR* text) {
  appendEscaped(report, text, (size_t)lstrlenW(text));
}

void appendNumber(Report* report, unsigned long long value) {
  char digits[24];
  int count = 0;
  // Digits come out lowest first: 305 is stored as 5, 0, 3 and appended backwards. Testing at the
  // end makes zero print "0".
  do {
    digits[count++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) appendBytes(report, &digits[--count], 1);
}

void appendHex32(Report* report, DWORD value) {
  char text[10] = {'0', 'x'};
  // Shifts run from 28 down to 0, keeping leading zeros: 0x1F gives 0x0000001f.
  for (int i = 0; i < 8; i++) text[2 + i] = hexDigits[(value >> (28 - 4 * i)) & 15];
  appendBytes(report, text, 10);
}

void appendHexBytes(Report* report, const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    char pair[2] = {hexDigits[bytes[i] >> 4], hexDigits[bytes[i] & 15]};
    appendBytes(report, pair, 2);
  }
}

void appendTextLine(Report* report, const char* key, const WCHAR* value) {
  appendAscii(report, key);
  appendAscii(report, "=");
  appendEscapedText(report, value);
  appendAscii(report, "\n");
}

void appendNumberLine(Report* report, const char* key, unsigned long long value) {
  appendAscii(report, key);
  appendAscii(report, "=");
  appendNumber(report, value);
  appendAscii(report, "\n");
}

bool writeAll(HANDLE handle, const void* bytes, size_t count) {
  const char* next = (const char*)bytes;
  while (count > 0) {
    DWORD chunk = count > 0x10000000 ? 0x10000000 : (DWORD)count;
    DWORD written = 0;
    // Success with zero bytes written counts as failure, or the loop would never end.
    if (!WriteFile(handle, next, chunk, &written, NULL) || written == 0) return false;
    next += written;
    count -= written;
  }
  return true;
}
