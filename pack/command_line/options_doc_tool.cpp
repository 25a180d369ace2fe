// A tool of the build: prints docs/options.md from the option table, for the
// test that holds the committed page to it and for writing the page again.
#include "../base/standard.h"
#include "options_doc.h"

int main() {
  printOptionsDoc();
  flushOut();
  return 0;
}
