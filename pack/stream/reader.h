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
  // A fault the walk goes on after: a checksum that does not match, a checksum of 0.
  std::function<void(const std::string& problem)> problem;
};

struct StreamTotals {
  uint64_t entries = 0;
  uint64_t contentBytes = 0;
  uint64_t streamBytes = 0;
  int windowLog = 0;
  // Empty when the stream was read to its end; else the damage that ended the
  // walk, and the other totals count only what came before it.
  std::string damage;
};

// Walks the stream in `frame`. Callbacks left empty are skipped.
StreamTotals walkStream(const unsigned char* frame, size_t frameLength, const StreamVisitor& visitor);

// The entry names a launcher would reach in a prepared block: the bytes after
// the signature decoded as the launcher decodes them, frame after frame, as
// far as they decode (the launcher stops at damage too). A block without the
// signature reaches none. Checksums are not compared, so a name after a
// damaged entry is still checked.
std::vector<std::u16string> reachableNames(const unsigned char* block, size_t length);

// How a message names an entry: its place from 1 and its name, with control
// characters shown as \xHH, since names come from files nobody checked.
std::string entryLabel(uint64_t index, const std::u16string& name);
