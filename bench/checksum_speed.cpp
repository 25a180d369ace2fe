// checksum-speed: the launcher's CRC-32 against zlib's over the same bytes,
// natively, in GB/s: a buffer that stays in the cache and one that does not.
// Figures only. Built by bench/run.sh from the launcher's own source.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

#include <vector>

#include "../core/checksum.h"

static double secondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

static volatile uint32_t checksumSink;

template <typename Checksum>
static double speedOf(Checksum checksum, const std::vector<unsigned char>& bytes) {
  const double minimum = 0.5;  // seconds of work per figure
  double started = secondsNow(), elapsed = 0;
  uint64_t done = 0;
  uint32_t crc = 0;
  while (elapsed < minimum) {
    crc = checksum(crc, bytes.data(), bytes.size());
    done += bytes.size();
    elapsed = secondsNow() - started;
  }
  checksumSink = crc;  // the compiler may not drop the loop's work
  return done / elapsed / 1e9;
}

int main() {
  const size_t sizes[] = {32768, 4u << 20, 256u << 20};
  printf("| Bytes a call | launcher's CRC-32, GB/s | zlib crc32, GB/s | ratio |\n|---|---|---|---|\n");
  for (size_t size : sizes) {
    std::vector<unsigned char> bytes(size);
    srand(1);
    for (auto& byte : bytes) byte = (unsigned char)rand();
    double fast = speedOf([](uint32_t c, const unsigned char* b, size_t n) { return checksumBytes(c, b, n); },
                          bytes);
    double table = speedOf([](uint32_t c, const unsigned char* b, size_t n) { return (uint32_t)crc32(c, b, (uInt)n); },
                           bytes);
    if (checksumBytes(0, bytes.data(), size) != (uint32_t)crc32(0, bytes.data(), (uInt)size)) {
      fprintf(stderr, "checksum-speed: the two CRC-32s differ over %zu bytes\n", size);
      return 1;
    }
    printf("| %zu | %.1f | %.1f | %.2f× |\n", size, fast, table, fast / table);
  }
  return 0;
}
