// A tool of the build, run on the build machine: prints the manual page
// quarlo-pack(1) from the option table, so that a cross build has one too.
#include "../base/standard.h"
#include "help.h"

int main() {
  printManPage();
  flushOut();
  return 0;
}
