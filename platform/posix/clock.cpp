// The process id, the system time and the performance counter: set values,
// or the real ones of this process.
#include <time.h>
#include <unistd.h>

#include "internal.h"

namespace native {

static bool processIdSet;
static DWORD processIdValue;
static bool systemTimeSet;
static uint64_t systemTimeValue;
static bool counterSet;
static int64_t counterValue;

// 100-nanosecond intervals from 1601-01-01 (FILETIME) to 1970-01-01 (POSIX).
static const uint64_t unixEpochInFileTime = 116444736000000000ull;

void setProcessId(DWORD id) {
  processIdSet = true;
  processIdValue = id;
}

void setSystemTime(uint64_t fileTimeCount) {
  systemTimeSet = true;
  systemTimeValue = fileTimeCount;
}

void setPerformanceCounter(int64_t value) {
  counterSet = true;
  counterValue = value;
}

FILETIME fileTimeOf(const struct timespec& time) {
  uint64_t count = unixEpochInFileTime + (uint64_t)time.tv_sec * 10000000u + (uint64_t)time.tv_nsec / 100u;
  FILETIME result;
  result.dwLowDateTime = (DWORD)count;
  result.dwHighDateTime = (DWORD)(count >> 32);
  return result;
}

void resetClock() {
  processIdSet = systemTimeSet = counterSet = false;
}

}  // namespace native

using namespace native;

DWORD GetCurrentProcessId() { return processIdSet ? processIdValue : (DWORD)getpid(); }

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (!systemTimeSet) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    *time = fileTimeOf(now);
    return;
  }
  time->dwLowDateTime = (DWORD)systemTimeValue;
  time->dwHighDateTime = (DWORD)(systemTimeValue >> 32);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (counterSet) {
    counter->QuadPart = counterValue;
    return TRUE;
  }
  // Nanoseconds of the monotonic clock: a counter of frequency 10^9.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  counter->QuadPart = (LONGLONG)now.tv_sec * 1000000000 + now.tv_nsec;
  return TRUE;
}
