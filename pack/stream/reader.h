// Decoding the attached data's zstd frame and walking the file stream in it,
// with every check a launcher relies on: window size, names, checksums, the
// terminator and nothing after it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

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

// The entry names a launcher would reach in a prepared block: the bytes after
// the signature decoded as the launcher decodes them, frame after frame, as
// far as they decode (the launcher stops at damage too). A block without the
// signature reaches none. Checksums are not compared, so a name after a
// damaged entry is still checked.
std::vector<std::u16string> reachableNames(const unsigned char* block, size_t length);
