// The attached data, as the packer writes it and the launcher reads it: the
// signature, one zstd frame holding the file stream, zero padding up to a
// multiple of 8 and a trailer. Plain C++ over <stdint.h>, so that the
// launcher and the packer include the same definition.
#pragma once

#include <stdint.h>

// The block starts with these 3 bytes; the zstd magic of the frame follows,
// which makes a chance match in other data unlikely for a search.
static const unsigned char attachedSignature[3] = {'Z', 'U', 'Q'};
static const unsigned attachedSignatureSize = 3;
static const unsigned char zstdFrameMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};

// The trailer: a u64 LE holding its own offset from the signature, at the
// first multiple of 8 after the frame.
static const unsigned attachedTrailerSize = 8;
static const unsigned attachedAlignment = 8;
inline uint64_t attachedTrailerOffset(uint64_t frameEnd) {
  return (frameEnd + attachedAlignment - 1) / attachedAlignment * attachedAlignment;
}

// The stream: entries of a name (UTF-16LE units up to a 0 unit), a u64 LE
// size, a u32 LE checksum and the content; an empty name ends it.
static const unsigned longestEntryName = 1023;  // UTF-16 units, the ending 0 not counted
static const unsigned entrySizeBytes = 8;
static const unsigned entryChecksumBytes = 4;

// The largest zstd window a launcher decodes: 2^27 bytes.
static const int largestWindowLog = 27;

// An entry's checksum is the zlib CRC-32 of its content, 1 in place of 0,
// so that 0 stays free to mean "no file" on the launcher's side.
inline uint32_t streamChecksum(uint32_t crc) { return crc == 0 ? 1 : crc; }
