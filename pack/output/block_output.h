// The attached data on its way out: written to one file or two (the launcher
// and --emit-attached-data) as it is produced, and summed by the parity of
// each byte's offset, so that a launcher's PE checksum needs no read-back.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// The bytes at even and at odd offsets from the block's start, added up.
struct ByteSums {
  uint64_t even = 0, odd = 0;
};

struct BlockOutput {
  FILE* files[2] = {nullptr, nullptr};  // a second file only when asked for
  const char* names[2] = {nullptr, nullptr};
  uint64_t written = 0;
  ByteSums sums;
};

// Appends to every file of `output`; a failed write fails the run.
void writeBlockBytes(BlockOutput& output, const void* bytes, size_t length);
