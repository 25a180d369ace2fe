// Decoding the attached data's zstd frame and walking the file stream in it,
// with every check a launcher relies on: window size, names, checksums, the
// terminator and nothing after it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

struct StreamVisitor {
  std::function<void(const std::u16string& name, uint64_t size, uint32_t checksum)> beginEntry;
  std::function<void(const unsigned char* bytes, size_t length)> content;
  std::function<void()> endEntry;
};

struct StreamTotals {
  uint64_t entries = 0;
  uint64_t contentBytes = 0;
  uint64_t streamBytes = 0;
  int windowLog = 0;
};

// Walks the stream in `frame`; on damage it fails the run with a message
// that starts with `label`. Callbacks left empty are skipped.
StreamTotals walkStream(const unsigned char* frame, size_t frameLength, const StreamVisitor& visitor,
                        const std::string& label);
