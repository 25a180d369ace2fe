#include "progress.h"

#include <stdarg.h>
#include <stdio.h>

#include <chrono>

#include "../base/standard.h"
#include "../platform/platform.h"

static uint64_t progressTotal = 0;
static bool progressQuiet = true;
static bool onTerminal = false;
static double startSeconds = 0;
static double lastDrawSeconds = 0;
static int lastTenth = 0;
static bool drawn = false;

// Progress is on standard error, each write checked like the results'.
static void printProgress(const char* format, ...) __attribute__((format(QUARLO_PRINTF_FORMAT, 1, 2)));
static void printProgress(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = vfprintf(stderr, format, arguments);
  va_end(arguments);
  if (written < 0 || fflush(stderr) != 0) failStandardStream(stderr);
}

static double nowSeconds() {
  std::chrono::duration<double> since = std::chrono::steady_clock::now().time_since_epoch();
  return since.count();
}

void formatBytes(char* buffer, size_t capacity, uint64_t bytes) {
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = (double)bytes;
  int unit = 0;
  while (value >= 1024 && unit < 4) value /= 1024, unit++;
  if (unit == 0) {
    snprintf(buffer, capacity, "%llu bytes", (unsigned long long)bytes);
  } else {
    snprintf(buffer, capacity, "%.1f %s", value, units[unit]);
  }
}

// "12.3 MiB/s, 4 s left" from the bytes done so far.
static void formatRate(char* buffer, size_t capacity, uint64_t done, double elapsed) {
  if (elapsed <= 0.05 || done == 0) {
    snprintf(buffer, capacity, "starting");
    return;
  }
  double rate = (double)done / elapsed;
  char rateText[32];
  formatBytes(rateText, sizeof rateText, (uint64_t)rate);
  double left = (double)(progressTotal - (done < progressTotal ? done : progressTotal)) / rate;
  snprintf(buffer, capacity, "%s/s, %.0f s left", rateText, left);
}

void startProgress(uint64_t total, bool quiet) {
  progressTotal = total == 0 ? 1 : total;
  progressQuiet = quiet;
  onTerminal = standardErrorIsTerminal();
  startSeconds = nowSeconds();
  lastDrawSeconds = 0;
  lastTenth = 0;
  drawn = false;
}

static void drawProgress(uint64_t done, bool final) {
  if (done > progressTotal) done = progressTotal;
  double now = nowSeconds();
  char doneText[32], totalText[32], rateText[64];
  formatBytes(doneText, sizeof doneText, done);
  formatBytes(totalText, sizeof totalText, progressTotal);
  formatRate(rateText, sizeof rateText, done, now - startSeconds);
  int percent = (int)(done * 100 / progressTotal);
  if (onTerminal) {
    if (now - lastDrawSeconds < 0.1 && !final) return;
    lastDrawSeconds = now;
    char bar[31];
    int filled = percent * 30 / 100;
    for (int i = 0; i < 30; i++) bar[i] = i < filled ? '#' : '.';
    bar[30] = 0;
    printProgress("\rcompressing [%s] %3d%%  %s of %s  %s\033[K", bar, percent, doneText, totalText, rateText);
    drawn = true;
  } else {
    int tenth = percent / 10;
    if (tenth <= lastTenth) return;
    lastTenth = tenth;
    printProgress("compressing: %d%%, %s of %s, %s\n", tenth * 10, doneText, totalText, rateText);
  }
}

void updateProgress(uint64_t done) {
  if (!progressQuiet) drawProgress(done, false);
}

void finishProgress() {
  if (progressQuiet) return;
  drawProgress(progressTotal, true);
  if (onTerminal && drawn) {
    printProgress("\n");
  }
}
