#include "block_output.h"

#include <string>

#include "../base/error.h"

void writeBlockBytes(BlockOutput& output, const void* bytes, size_t length) {
  if (length == 0) return;
  for (int i = 0; i < 2 && output.files[i] != nullptr; i++) {
    if (fwrite(bytes, 1, length, output.files[i]) != length) {
      failErrno(std::string(output.names[i]) + ": cannot write");
    }
  }
  const unsigned char* data = (const unsigned char*)bytes;
  uint64_t sums[2] = {0, 0};
  // Parity continues across chunks: after 3 bytes, data[0] has offset 3 and counts as odd.
  size_t parity = (size_t)(output.written & 1);
  for (size_t i = 0; i < length; i++) sums[(parity + i) & 1] += data[i];
  output.sums.even += sums[0];
  output.sums.odd += sums[1];
  output.written += length;
}
