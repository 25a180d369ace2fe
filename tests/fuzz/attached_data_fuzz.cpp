// Arbitrary bytes as attached data: the signature test, the reader and the
// extraction into a temporary target directory, entry by entry as a run reads
// them. Every fatal end of a run (exit or abort) returns here through longjmp,
// so one process can take many inputs.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "launcher/state.h"
#include "launcher/text.h"
#include "payload/extract.h"
#include "payload/payload.h"
#include "platform/native/faults.h"

static jmp_buf runEnded;
static bool inRun;

extern "C" void __real_exit(int code);
extern "C" void __wrap_exit(int code) {
  if (inRun) longjmp(runEnded, 1);
  __real_exit(code);
}
extern "C" void __real_abort();
extern "C" void __wrap_abort() {
  if (inRun) longjmp(runEnded, 2);
  __real_abort();
}

static void removeTree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  if (system(command.c_str()) != 0) __real_abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string root;
  if (root.empty()) {
    char pattern[] = "/tmp/quarlo-fuzz-XXXXXX";
    if (mkdtemp(pattern) == NULL) __real_abort();
    root = pattern;
    native::setDriveRoot(root);
  }
  if (size < 3) return 0;
  // A copy the size of the input alone, so that reads past it are caught.
  unsigned char* block = (unsigned char*)malloc(size);
  memcpy(block, data, size);
  copyText(targetDirectory, pathCapacity, u"C:\\fuzz\\target");
  childExecutable[0] = 0;
  inRun = true;
  bool opened = false;
  if (setjmp(runEnded) == 0 && checkSignature(block)) {
    openPayloadReader(block, size);
    opened = true;
    extractFiles();
  }
  inRun = false;
  if (opened) closePayloadReader();
  free(block);
  removeTree(root + "/C/fuzz");
  return 0;
}
