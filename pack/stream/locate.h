// Finding the attached data (stream/format.h) in a launcher or a bare
// attached-data file without a symbol table: the signature and the zstd magic,
// a whole frame, zero padding, and a trailer that holds its own offset.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct AttachedBlock {
  size_t offset = 0;       // of the signature in the file
  uint64_t length = 0;     // of the whole block, trailer included
  size_t frameLength = 0;  // of the zstd frame
  // The build constants from the record right before the block.
  bool hasConstants = false;
  std::u16string spec, company, product, version;
  uint32_t options = 0;       // QUARLO_OPTION_ bits
  uint32_t keptBuilds = 0;    // --keep-builds; 0: none removed
  uint64_t streamLength = 0;  // the decompressed file stream, as the packer measured it
  uint64_t buildIdNumber = 0;  // the build id as a number; 0 from an older packer
};

// True when a block is found; otherwise `reason` says why the file is not a
// launcher or why its block is damaged.
bool locateAttachedData(const unsigned char* data, size_t size, AttachedBlock& block, std::string& reason);
