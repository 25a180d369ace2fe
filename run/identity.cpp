/*
 * Supplies the process id, start time, microseconds and random name that spec tokens expand to.
 * Each value is taken from its environment variable when that is set. Otherwise it is made fresh,
 * and all but the process id are then exported, so later expansions and child processes that
 * inherit the environment get the same text. A random name runs from a mixed seed through a
 * xorshift32 generator to base64url text.
 */
#include "identity.h"

#include "../core/text.h"
#include "environment.h"

static const char processIdVariable[] = "QUARLO_ONEFILE_PARENT";
static const char startTimeVariable[] = "QUARLO_ONEFILE_START";
static const char microsecondsVariable[] = "QUARLO_ONEFILE_TIME_US";
static const char randomVariable[] = "QUARLO_ONEFILE_RANDOM";

// The URL variant ends in "-_" instead of "+/", so a name never contains a path separator.
static const char base64url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void appendProcessIdValue(WCHAR* output, size_t capacity) {
  const WCHAR* value = getEnvironmentValue(processIdVariable);
  if (value != NULL) {
    // The inherited text becomes part of a path, so a single character that is not a digit ends
    // the process.
    for (size_t i = 0; value[i] != 0; i++) {
      if (!isWideDigit(value[i])) abortProcess();
    }
    appendText(output, capacity, value);
    return;
  }
  WCHAR wide[128];
  formatProcessId(wide);
  appendText(output, capacity, wide);
}

void formatProcessId(WCHAR text[128]) {
  char digits[128];
  snprintf(digits, sizeof digits, "%ld", (long)GetCurrentProcessId());
  widenText(text, 128, digits);
}

static uint64_t readSystemTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

void formatStartTime(uint64_t fileTime, WCHAR text[32]) {
  char digits[32];
  snprintf(digits, sizeof digits, "%lld", (long long)fileTime);
  widenText(text, 32, digits);
}

// File time counts 100 ns steps, so dividing by 10 gives microseconds, and the remainder is the
// part within the second. Zeros pad it to six digits: 10000420 gives 1000042, then 42, then
// "000042".
void formatMicroseconds(uint64_t fileTime, WCHAR text[32]) {
  char digits[32];
  snprintf(digits, sizeof digits, "%06ld", (long)((fileTime / 10) % 1000000));
  widenText(text, 32, digits);
}

// Appends the variable's value, or a fresh one that is exported first: when
// the text then does not fit, the variable is already set.
static void appendSharedValue(WCHAR* output, size_t capacity, const char* variable,
                              void (*makeFresh)(WCHAR text[32])) {
  const WCHAR* value = getEnvironmentValue(variable);
  if (value != NULL) {
    appendText(output, capacity, value);
    return;
  }
  WCHAR fresh[32];
  makeFresh(fresh);
  setEnvironmentValue(variable, fresh);
  appendText(output, capacity, fresh);
}

static void freshStartTime(WCHAR text[32]) { formatStartTime(readSystemTime(), text); }
static void freshMicroseconds(WCHAR text[32]) { formatMicroseconds(readSystemTime(), text); }
static void freshRandomName(WCHAR text[32]) { generateRandomName(text); }

void appendTimeValue(WCHAR* output, size_t capacity) {
  appendSharedValue(output, capacity, startTimeVariable, freshStartTime);
}

void appendTimeMicrosecondsValue(WCHAR* output, size_t capacity) {
  appendSharedValue(output, capacity, microsecondsVariable, freshMicroseconds);
}

void appendRandomValue(WCHAR* output, size_t capacity) {
  appendSharedValue(output, capacity, randomVariable, freshRandomName);
}

static uint32_t fold(uint64_t value) { return (uint32_t)(value >> 32) ^ (uint32_t)value; }

// Folding lets the high halves count too. When the parts cancel out, as with counter 5, process id
// 5 and address 0, the seed becomes 1.
uint32_t mixRandomSeed(uint64_t counter, uint32_t processId, uint64_t stackAddress) {
  uint32_t seed = fold(counter) ^ processId ^ fold(stackAddress);
  return seed == 0 ? 1 : seed;  // 0 is a fixed point of xorshift32
}

// The seed must not be 0, or all bytes would be 0. Equal seeds give equal bytes; seed 1 leads to
// state 0x42021 and a first byte of 0x21.
void drawRandomBytes(uint32_t seed, unsigned char bytes[8]) {
  uint32_t state = seed;
  for (int i = 0; i < 8; i++) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = (unsigned char)state;
  }
}

// 64 bits make 11 characters and the ending 0. Eight bytes of 0xFF give ten times "_" (63), then
// "8" (0xF shifted to 60).
void encodeRandomName(const unsigned char bytes[8], WCHAR name[12]) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; i++) bits = (bits << 8) | bytes[i];
  // Ten groups of 6 bits from the top, then the last 4 bits followed by two 0 bits.
  for (int i = 0; i < 10; i++) name[i] = (WCHAR)base64url[(bits >> (58 - 6 * i)) & 0x3F];
  name[10] = (WCHAR)base64url[(bits & 0xF) << 2];
  name[11] = 0;
}

void generateRandomName(WCHAR name[12]) {
  LARGE_INTEGER counter;
  // Gives the seed a defined value even if the call stores nothing.
  counter.QuadPart = 0;
  QueryPerformanceCounter(&counter);
  uint32_t seed = mixRandomSeed((uint64_t)counter.QuadPart, GetCurrentProcessId(),
                                (uint64_t)(uintptr_t)&counter);
  unsigned char bytes[8];
  drawRandomBytes(seed, bytes);
  encodeRandomName(bytes, name);
}
