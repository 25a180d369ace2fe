#include "checksum.h"

#include <zlib.h>  // crc32

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <wmmintrin.h>  // _mm_clmulepi64_si128
#define QUARLO_CARRYLESS 1
#endif

// zlib takes a 32-bit count: larger spans go in pieces.
static uint32_t checksumByTable(uint32_t crc, const unsigned char* bytes, uint64_t length) {
  const uint64_t piece = 1u << 30;
  while (length > 0) {
    uInt count = (uInt)(length < piece ? length : piece);
    crc = (uint32_t)crc32(crc, bytes, count);
    bytes += count;
    length -= count;
  }
  return crc;
}

#ifdef QUARLO_CARRYLESS
// Checking cached files is most of a warm start, and a table-driven CRC-32
// moves about 2 GB/s. With carry-less multiplication the stream is folded 64
// bytes at a time, several times faster, to the same values.
//
// Folding works on the message as a polynomial over GF(2). A 16-byte chunk X
// standing D bits before the chunk Y has the same remainder as the product
// X * x^D (mod P) standing in Y's place, and that product is two 64-by-32-bit
// multiplications by x^n mod P. The bytes are loaded as they lie: the lowest
// bit of the first byte is the highest power, so the 64-bit halves are
// bit-reversed polynomials and a carry-less product of two of them comes out
// one power low, which the exponents below make up for.

// x^n mod P, with bit k holding the coefficient of x^k.
static constexpr uint64_t powerModulo(unsigned n) {
  uint64_t value = 1;
  for (unsigned i = 0; i < n; i++) {
    value <<= 1;
    if (value >> 32) value ^= 0x104C11DB7ull;  // P, the IEEE 802.3 polynomial
  }
  return value;
}

// A remainder (degree below 32) as a bit-reversed 64-bit half: x^m at bit 63 - m.
static constexpr uint64_t reversedHalf(uint64_t remainder) {
  uint64_t half = 0;
  for (unsigned m = 0; m < 32; m++) {
    if (remainder >> m & 1) half |= 1ull << (63 - m);
  }
  return half;
}

struct FoldConstants {
  uint64_t high;  // for the first 8 bytes of a chunk: x^(D + 64) less the product's missing power
  uint64_t low;   // for the last 8 bytes: x^D, likewise
};

static constexpr FoldConstants foldBy(unsigned distance) {
  return {reversedHalf(powerModulo(distance + 63)), reversedHalf(powerModulo(distance - 1))};
}

static constexpr FoldConstants foldBy64Bytes = foldBy(512);
static constexpr FoldConstants foldBy16Bytes = foldBy(128);

__attribute__((target("pclmul"))) static inline __m128i fold(__m128i chunk, __m128i constants, __m128i next) {
  __m128i high = _mm_clmulepi64_si128(chunk, constants, 0x00);
  __m128i low = _mm_clmulepi64_si128(chunk, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul"))) static uint32_t checksumByFolding(uint32_t crc, const unsigned char* bytes,
                                                                    uint64_t length) {
  const __m128i by64 = _mm_set_epi64x((long long)foldBy64Bytes.low, (long long)foldBy64Bytes.high);
  const __m128i by16 = _mm_set_epi64x((long long)foldBy16Bytes.low, (long long)foldBy16Bytes.high);
  const __m128i* chunks = (const __m128i*)bytes;
  // The register's starting value enters as the first four bytes of the message.
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(chunks), _mm_cvtsi32_si128((int)~crc));
  __m128i x1 = _mm_loadu_si128(chunks + 1);
  __m128i x2 = _mm_loadu_si128(chunks + 2);
  __m128i x3 = _mm_loadu_si128(chunks + 3);
  chunks += 4;
  length -= 64;
  for (; length >= 64; length -= 64, chunks += 4) {
    x0 = fold(x0, by64, _mm_loadu_si128(chunks));
    x1 = fold(x1, by64, _mm_loadu_si128(chunks + 1));
    x2 = fold(x2, by64, _mm_loadu_si128(chunks + 2));
    x3 = fold(x3, by64, _mm_loadu_si128(chunks + 3));
  }
  __m128i x = fold(fold(fold(x0, by16, x1), by16, x2), by16, x3);
  for (; length >= 16; length -= 16, chunks++) x = fold(x, by16, _mm_loadu_si128(chunks));
  // What is left has the message's remainder: the folded chunk, then the last
  // few bytes, with the register starting from zero.
  unsigned char folded[16];
  _mm_storeu_si128((__m128i*)folded, x);
  uint32_t result = (uint32_t)crc32(0xFFFFFFFFu, folded, sizeof folded);
  return (uint32_t)crc32(result, (const unsigned char*)chunks, (uInt)length);
}

static bool hasCarrylessMultiply() {
  static int known = -1;
  if (known < 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    known = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
  }
  return known != 0;
}
#endif

uint32_t checksumBytes(uint32_t crc, const void* bytes, uint64_t length) {
  const unsigned char* from = (const unsigned char*)bytes;
#ifdef QUARLO_CARRYLESS
  if (length >= 64 && hasCarrylessMultiply()) return checksumByFolding(crc, from, length);
#endif
  return checksumByTable(crc, from, length);
}
