// sha256-speed: the packer's SHA-256 (the build id's hash, over every stream
// byte of a pack and of --list) with the processor's SHA instructions and
// with the portable rounds, natively, in GB/s. Figures only. Built by
// bench/run.sh from the packer's own source.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "../pack/base/sha256.h"

static double secondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

static double speedOf(const std::vector<unsigned char>& bytes, std::string& digest) {
  const double minimum = 0.5;  // seconds of work per figure
  double started = secondsNow(), elapsed = 0;
  uint64_t done = 0;
  Sha256 hash;
  startSha256(hash);
  while (elapsed < minimum) {
    addSha256(hash, bytes.data(), bytes.size());
    done += bytes.size();
    elapsed = secondsNow() - started;
  }
  digest = finishSha256(hash);
  return done / elapsed / 1e9;
}

int main() {
  std::vector<unsigned char> bytes(128 * 1024);  // one stage of the stream writer
  srand(1);
  for (auto& byte : bytes) byte = (unsigned char)rand();
  bool instructions = sha256ExtensionsInUse();
  std::string withThem, without;
  double fast = speedOf(bytes, withThem);
  allowSha256Extensions(false);
  double portable = speedOf(bytes, without);
  printf("| SHA-256 rounds | GB/s |\n|---|---|\n");
  printf("| %s | %.2f |\n| portable | %.2f |\n", instructions ? "SHA instructions" : "portable (no SHA instructions)",
         fast, portable);
  return 0;
}
