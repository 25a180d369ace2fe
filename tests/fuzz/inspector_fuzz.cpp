// Arbitrary bytes as a file given to --list, --verify or --extract: the
// search for the attached data, the PE headers, the walk of the stream and
// the name rules with their clash ledger, as the inspector's judge runs them.
// None of them may end the process or read outside the file.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "pack/image/pe.h"
#include "pack/stream/format.h"
#include "pack/stream/locate.h"
#include "pack/stream/reader.h"
#include "pack/tree/names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy the size of the input alone, so that reads past it are caught.
  unsigned char* file = (unsigned char*)malloc(size == 0 ? 1 : size);
  memcpy(file, data, size);
  readPeImage(file, size);
  AttachedBlock block;
  std::string reason;
  if (locateAttachedData(file, size, block, reason)) {
    NameLedger ledger;
    uint64_t index = 0;
    StreamVisitor visitor;
    visitor.beginEntry = [&](const std::u16string& name, uint64_t, uint32_t) {
      if (streamNameProblem(name).empty()) claimName(ledger, index, name);
      index++;
    };
    visitor.problem = [](const std::string&) {};
    walkStream(file + block.offset + attachedSignatureSize, block.frameLength, visitor);
  } else if (reason.empty()) {
    abort();  // a file refused without a reason
  }
  free(file);
  return 0;
}
