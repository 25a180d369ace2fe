#include "failure.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "../base/standard.h"
#include "../output/temporary.h"
#include "../platform/platform.h"

int endFailedRun(const PackError& error) {
  removeTemporaries();
  if (error.kind == PackError::lostStandardOutput || error.kind == PackError::lostStandardError) {
    int code = error.systemCode;
    if (isBrokenPipe(code)) endByBrokenPipe();
    // Standard error may still work when standard output does not.
    if (error.kind == PackError::lostStandardOutput) {
      fprintf(stderr, "quarlo-pack: error: cannot write to standard output%s%s\n", code != 0 ? ": " : "",
              code != 0 ? strerror(code) : "");
    }
    return 2;
  }
  try {
    for (const std::string& problem : error.problems) printMessageLine("error", problem);
    if (error.problems.size() > 1) {
      printMessageLine("error", std::to_string(error.problems.size()) + " problems; nothing was written");
    }
  } catch (const PackError& lost) {
    return endFailedRun(lost);  // standard error failed while it told the problems
  }
  return error.kind == PackError::badInput ? 1 : 2;
}
