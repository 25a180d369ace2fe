#include "sha256.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define QUARLO_SHA_EXTENSIONS 1
#endif

#include "../platform/platform.h"

static const uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static uint32_t rotateRight(uint32_t value, int count) { return (value >> count) | (value << (32 - count)); }

static void compressBlock(uint32_t state[8], const unsigned char* block) {
  uint32_t schedule[64];
  for (int i = 0; i < 16; i++) {
    schedule[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 |
                  (uint32_t)block[4 * i + 2] << 8 | (uint32_t)block[4 * i + 3];
  }
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = rotateRight(schedule[i - 15], 7) ^ rotateRight(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
    uint32_t s1 = rotateRight(schedule[i - 2], 17) ^ rotateRight(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                  roundConstants[i] + schedule[i];
    uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

static void compressPortably(uint32_t state[8], const unsigned char* blocks, size_t count) {
  for (size_t i = 0; i < count; i++) compressBlock(state, blocks + 64 * i);
}

#ifdef QUARLO_SHA_EXTENSIONS
// The processor's SHA instructions (x86's SHA extensions): about ten times
// the portable rounds, which would otherwise bound packing at low levels.
// The state is held as ABEF and CDGH, the order the instructions take.
__attribute__((target("sha,ssse3,sse4.1"))) static void compressWithExtensions(uint32_t state[8],
                                                                                const unsigned char* blocks,
                                                                                size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i low = _mm_loadu_si128((const __m128i*)state);         // A B C D
  __m128i high = _mm_loadu_si128((const __m128i*)(state + 4));  // E F G H
  low = _mm_shuffle_epi32(low, 0xB1);
  high = _mm_shuffle_epi32(high, 0x1B);
  __m128i abef = _mm_alignr_epi8(low, high, 8);
  __m128i cdgh = _mm_blend_epi16(high, low, 0xF0);
  for (size_t block = 0; block < count; block++) {
    const unsigned char* data = blocks + 64 * block;
    __m128i savedAbef = abef, savedCdgh = cdgh;
    __m128i words[4];  // the schedule, four words for each four rounds
    for (int group = 0; group < 16; group++) {
      __m128i next;
      if (group < 4) {
        next = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * group)), byteSwap);
      } else {
        next = _mm_sha256msg1_epu32(words[group & 3], words[(group + 1) & 3]);
        next = _mm_add_epi32(next, _mm_alignr_epi8(words[(group + 3) & 3], words[(group + 2) & 3], 4));
        next = _mm_sha256msg2_epu32(next, words[(group + 3) & 3]);
      }
      words[group & 3] = next;
      __m128i sum = _mm_add_epi32(next, _mm_loadu_si128((const __m128i*)(roundConstants + 4 * group)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(sum, 0x0E));
    }
    abef = _mm_add_epi32(abef, savedAbef);
    cdgh = _mm_add_epi32(cdgh, savedCdgh);
  }
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128((__m128i*)state, _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128((__m128i*)(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

static bool processorHasExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && ((b >> 29) & 1);
}
#endif

static bool extensionsAllowed = true;

void allowSha256Extensions(bool allowed) { extensionsAllowed = allowed; }

bool sha256ExtensionsInUse() {
#ifdef QUARLO_SHA_EXTENSIONS
  static const bool present = processorHasExtensions();
  return extensionsAllowed && present;
#else
  return false;
#endif
}

static void compressBlocks(uint32_t state[8], const unsigned char* blocks, size_t count) {
#ifdef QUARLO_SHA_EXTENSIONS
  if (sha256ExtensionsInUse()) return compressWithExtensions(state, blocks, count);
#endif
  compressPortably(state, blocks, count);
}

void startSha256(Sha256& hash) {
  static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(hash.state, initial, sizeof initial);
  hash.length = 0;
  hash.used = 0;
}

void addSha256(Sha256& hash, const void* bytes, size_t length) {
  const unsigned char* from = (const unsigned char*)bytes;
  hash.length += length;
  while (length > 0) {
    if (hash.used == 0 && length >= 64) {
      // Whole blocks straight from the caller's bytes.
      size_t count = length / 64;
      compressBlocks(hash.state, from, count);
      from += 64 * count, length -= 64 * count;
      continue;
    }
    size_t take = 64 - hash.used < length ? 64 - hash.used : length;
    memcpy(hash.block + hash.used, from, take);
    hash.used += take, from += take, length -= take;
    if (hash.used == 64) compressBlocks(hash.state, hash.block, 1), hash.used = 0;
  }
}

void finishSha256Bytes(Sha256& hash, unsigned char digest[32]) {
  uint64_t bits = hash.length * 8;
  unsigned char padding[72] = {0x80};
  // 0x80, zeros up to 56 mod 64, then the bit length big-endian.
  size_t padLength = (hash.used < 56 ? 56 : 120) - hash.used;
  for (int i = 0; i < 8; i++) padding[padLength + i] = (unsigned char)(bits >> (56 - 8 * i));
  uint64_t length = hash.length;
  addSha256(hash, padding, padLength + 8);
  hash.length = length;
  for (int i = 0; i < 32; i++) digest[i] = (unsigned char)(hash.state[i / 4] >> (24 - 8 * (i % 4)));
}

std::string finishSha256(Sha256& hash) {
  unsigned char digest[32];
  finishSha256Bytes(hash, digest);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 64);
}

std::string sha256OfFile(const std::string& path) {
  FILE* file = openFile(path, openRead);
  if (file == NULL) return "";
  std::vector<unsigned char> buffer(1 << 16);
  Sha256 hash;
  startSha256(hash);
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), file)) > 0) addSha256(hash, buffer.data(), got);
  bool failed = ferror(file) != 0;
  fclose(file);
  return failed ? "" : finishSha256(hash);
}
