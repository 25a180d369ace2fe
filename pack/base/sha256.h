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
// The 32 bytes of the digest.
void finishSha256Bytes(Sha256& hash, unsigned char digest[32]);
// The digest as 64 lower-case hex digits.
std::string finishSha256(Sha256& hash);
// Whether the rounds run on the processor's SHA instructions: where it has
// them, unless a test or benchmark disallowed them to measure the portable ones.
bool sha256ExtensionsInUse();
void allowSha256Extensions(bool allowed);
// The digest of a file, or "" when it cannot be read.
std::string sha256OfFile(const std::string& path);
