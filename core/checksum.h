#pragma once
// CRC-32 of IEEE 802.3 with zlib's conventions: checksumBytes(0, bytes, n)
// is what zlib's crc32(0, bytes, n) gives, and a result carries on into the
// next call as zlib's does.
#include <stdint.h>

uint32_t checksumBytes(uint32_t crc, const void* bytes, uint64_t length);
