#include "standard.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "../platform/platform.h"
#include "error.h"

void failStandardStream(FILE* stream) {
  int code = errno;
  removeTemporaries();
  if (isBrokenPipe(code)) endByBrokenPipe();
  // Standard error may still work when standard output does not.
  if (stream == stdout) {
    fprintf(stderr, "quarlo-pack: error: cannot write to standard output%s%s\n", code != 0 ? ": " : "",
            code != 0 ? strerror(code) : "");
  }
  exit(2);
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
