// Values that identify one run: {PID}, {TIME}, {TIME_US} and {RANDOM}. Each is
// taken from its variable when that has a value, otherwise made fresh (and,
// but for PID, exported), so the child expands the same spec to the same path.
#pragma once

#include "../platform/win32.h"

// Each appends its value to `output` (capacity units in all); a value that does
// not fit ends the process.
void appendProcessIdValue(WCHAR* output, size_t capacity);
void appendTimeValue(WCHAR* output, size_t capacity);
void appendTimeMicrosecondsValue(WCHAR* output, size_t capacity);
void appendRandomValue(WCHAR* output, size_t capacity);

// 11 base64url characters and a NUL from the counter, the process id and a stack address.
void generateRandomName(WCHAR name[12]);
// The steps of generateRandomName, apart so that their values can be checked.
uint32_t mixRandomSeed(uint64_t counter, uint32_t processId, uint64_t stackAddress);
void drawRandomBytes(uint32_t seed, unsigned char bytes[8]);
void encodeRandomName(const unsigned char bytes[8], WCHAR name[12]);
// The current process id in decimal.
void formatProcessId(WCHAR text[128]);
// The texts of a FILETIME count for {TIME} and {TIME_US}.
void formatStartTime(uint64_t fileTime, WCHAR text[32]);
void formatMicroseconds(uint64_t fileTime, WCHAR text[32]);
