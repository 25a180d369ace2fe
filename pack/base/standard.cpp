#include "standard.h"

#include <errno.h>
#include <stdarg.h>

#include "error.h"

void failStandardStream(FILE* stream) {
  int code = errno;
  throw PackError{stream == stdout ? PackError::lostStandardOutput : PackError::lostStandardError, {}, code};
}

void printOut(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = vfprintf(stdout, format, arguments);
  va_end(arguments);
  if (written < 0) failStandardStream(stdout);
}

void flushOut() {
  errno = 0;
  if (fflush(stdout) != 0 || ferror(stdout)) failStandardStream(stdout);
}

void printMessageLine(const char* kind, const std::string& message) {
  fflush(stdout);
  if (fprintf(stderr, "quarlo-pack: %s: %s\n", kind, message.c_str()) < 0) failStandardStream(stderr);
}

static std::vector<std::string> warningsGiven;

void warn(const std::string& message) {
  warningsGiven.push_back(message);
  printMessageLine("warning", message);
}

const std::vector<std::string>& warningsSoFar() { return warningsGiven; }
