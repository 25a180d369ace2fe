/*
 * Walks a PE file from its DOS header to the section table and copies out a few fields; an early
 * return leaves valid false, even when the subsystem is already filled in.
 */
#include "pe.h"

#include <stdint.h>
#include <string.h>

// Starts at the highest byte, so 0B 02 gives 0x020B. The caller must know that at + width lies
// within the data.
static uint32_t readLittle(const unsigned char* data, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; i--) value = value << 8 | data[at + (size_t)i];
  return value;
}

PeImage readPeImage(const unsigned char* data, size_t size) {
  PeImage image;
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return image;
  size_t header = readLittle(data, 0x3C, 4);
  // The offset is compared with size first, so that the subtraction cannot wrap; 24 is the 4-byte
  // signature and the 20-byte COFF header.
  if (header > size || size - header < 24 || memcmp(data + header, "PE\0\0", 4) != 0) return image;
  size_t coff = header + 4;
  uint32_t sectionCount = readLittle(data, coff + 2, 2);
  uint32_t optionalSize = readLittle(data, coff + 16, 2);
  size_t optional = coff + 20;
  // The subsystem field ends at byte 70 (68 plus 2) in both the 32-bit and the 64-bit form.
  if (optionalSize < 70 || optional + optionalSize > size) return image;
  uint32_t magic = readLittle(data, optional, 2);
  if (magic != 0x10B && magic != 0x20B) return image;
  image.subsystem = (int)readLittle(data, optional + 68, 2);
  // The security directory (number 4) holds a file offset and size, not an address.
  size_t directories = optional + (magic == 0x20B ? 112 : 96);
  uint32_t directoryCount = readLittle(data, directories - 4, 4);
  if (directoryCount > 4 && directories + 8 * 5 <= optional + optionalSize) {
    image.certificateBytes = readLittle(data, directories + 8 * 4 + 4, 4);
  }
  size_t table = optional + optionalSize;
  if (table + 40 * (size_t)sectionCount > size) return image;
  for (uint32_t i = 0; i < sectionCount; i++) {
    const char* name = (const char*)data + table + 40 * i;
    // A name of eight characters has no terminator, hence the limit.
    image.sections.push_back(std::string(name, strnlen(name, 8)));
  }
  image.valid = true;
  return image;
}

std::string subsystemName(int subsystem) {
  if (subsystem == 2) return "windows (GUI)";
  if (subsystem == 3) return "console";
  return "subsystem " + std::to_string(subsystem);
}
