#include "text.h"

size_t textLength(const WCHAR* text) {
  if (text == NULL) abortProcess();  // a required string is missing
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

bool textEquals(const WCHAR* left, const WCHAR* right) {
  size_t i = 0;
  while (left[i] != 0 && left[i] == right[i]) i++;
  // The loop stops at the first difference or where left ends, so equal units here mean both texts
  // ended together.
  return left[i] == right[i];
}

void copyText(WCHAR* buffer, size_t capacity, const WCHAR* text) {
  if (capacity == 0) abortProcess();
  buffer[0] = 0;
  appendText(buffer, capacity, text);
}

void appendText(WCHAR* buffer, size_t capacity, const WCHAR* text) {
  size_t used = textLength(buffer);
  size_t length = textLength(text);
  // Testing used first keeps the subtraction from wrapping. With capacity 8 and used 5, two units
  // fit beside the NUL and three abort.
  if (used >= capacity || length >= capacity - used) abortProcess();
  for (size_t i = 0; i < length; i++) buffer[used + i] = text[i];
  buffer[used + length] = 0;
}

bool tryAppendText(WCHAR* buffer, size_t capacity, const WCHAR* text) {
  size_t used = textLength(buffer);
  size_t length = textLength(text);
  if (used >= capacity || length >= capacity - used) return false;
  for (size_t i = 0; i <= length; i++) buffer[used + i] = text[i];
  return true;
}

void appendUnit(WCHAR* buffer, size_t capacity, WCHAR unit) {
  size_t used = textLength(buffer);
  if (used + 1 >= capacity) abortProcess();
  buffer[used] = unit;
  buffer[used + 1] = 0;
}

void widenText(WCHAR* buffer, size_t capacity, const char* text) {
  if (capacity == 0) abortProcess();
  buffer[0] = 0;
  for (size_t i = 0; text[i] != 0; i++) {
    WCHAR unit = 0;
    if (widenByte(&unit, text[i]) != 1) abortProcess();
    appendUnit(buffer, capacity, unit);
  }
}

long lastBackslash(const WCHAR* text, size_t from) {
  long found = -1;
  for (size_t i = from; text[i] != 0; i++) {
    if (text[i] == W('\\')) found = (long)i;
  }
  return found;
}
