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

// Names that Windows opens as a device wherever they appear in a path: the
// part of a component before its first '.', with trailing blanks removed,
// compared without regard to ASCII case. "CON", "nul.txt", "CON .txt" and
// "aux.tar.gz" all name a device, and data written to them never reaches a
// file. The digit after COM and LPT is 0 to 9 or a superscript 1, 2 or 3.
static const char* const deviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
static const char* const numberedDeviceNames[] = {"COM", "LPT"};
static const uint16_t deviceSuperscripts[] = {0x00B9, 0x00B2, 0x00B3};

inline uint16_t upperAscii(uint16_t unit) { return unit >= 'a' && unit <= 'z' ? (uint16_t)(unit - 32) : unit; }

// True when the `length` units of `base` spell `ascii`, ignoring ASCII case.
template <typename Unit>
inline bool spellsNoCase(const Unit* base, unsigned long length, const char* ascii) {
  unsigned long i = 0;
  for (; ascii[i] != 0; i++) {
    if (i >= length || upperAscii((uint16_t)base[i]) != (uint16_t)ascii[i]) return false;
  }
  return i == length;
}

// True when the component of `length` units (no separator in it) names a device.
template <typename Unit>
inline bool isDeviceComponent(const Unit* component, unsigned long length) {
  unsigned long base = 0;
  while (base < length && component[base] != '.') base++;
  while (base > 0 && component[base - 1] == ' ') base--;
  for (const char* name : deviceNames) {
    if (spellsNoCase(component, base, name)) return true;
  }
  if (base != 4) return false;
  uint16_t digit = (uint16_t)component[3];
  bool numbered = digit >= '0' && digit <= '9';
  for (uint16_t superscript : deviceSuperscripts) numbered = numbered || digit == superscript;
  if (!numbered) return false;
  for (const char* stem : numberedDeviceNames) {
    if (spellsNoCase(component, 3, stem)) return true;
  }
  return false;
}
