// SHA-256 (FIPS 180-4), for the digest the summary prints.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

struct Sha256 {
  uint32_t state[8];
  uint64_t length;  // bytes hashed so far
  unsigned char block[64];
  size_t used;      // bytes waiting in `block`
};

void startSha256(Sha256& hash);
void addSha256(Sha256& hash, const void* bytes, size_t length);
// The digest as 64 lower-case hex digits.
std::string finishSha256(Sha256& hash);
// The digest of a file, or "" when it cannot be read.
std::string sha256OfFile(const std::string& path);
