// Arbitrary bytes as attached data: the signature test, the reader, the
// extraction into a temporary target directory, entry by entry as a run reads
// them, and the end of the frame with its checksum. Every fatal end of a run (exit or abort) returns here through longjmp,
// so one process can take many inputs.
#include <ftw.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/buffers.h"
#include "core/text.h"
#include "payload/extract.h"
#include "payload/payload.h"
#include "platform/posix/faults.h"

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

static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

static void removeTree(const std::string& path) {
  nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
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
  unsigned char* volatile block = (unsigned char*)malloc(size);
  memcpy(block, data, size);
  copyText(targetDirectory, pathCapacity, u"C:\\fuzz\\target");
  childExecutable[0] = 0;
  inRun = true;
  volatile bool opened = false;  // set after setjmp: volatile to survive the longjmp
  if (setjmp(runEnded) == 0 && checkSignature(block)) {
    openPayloadReader(block, size);
    opened = true;
    extractFiles();
    finishPayload();
  }
  inRun = false;
  if (opened) closePayloadReader();
  native::closeOpenHandles();  // a run that ended mid-file left its handle open
  native::clearRecords();      // the record of calls would otherwise grow with every input
  free(block);
  removeTree(root + "/C/fuzz");
  return 0;
}
