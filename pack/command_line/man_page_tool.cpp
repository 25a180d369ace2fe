// A tool of the build, run on the build machine: prints the manual page
// quarlo-pack(1) from the option table, so that a cross build has one too.
#include "../base/standard.h"
#include "failure.h"
#include "help.h"

int main() {
  try {
    printManPage();
    flushOut();
  } catch (const PackError& error) {
    return endFailedRun(error);
  }
  return 0;
}
