#include "pe.h"

#include <string.h>

#include "../stream/bytes.h"

PeImage readPeImage(const unsigned char* data, size_t size) {
  PeImage image;
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return image;
  image.hasMz = true;
  size_t header = readLittle(data, 0x3C, 4);
  if (header > size || size - header < 24 || memcmp(data + header, "PE\0\0", 4) != 0) return image;
  image.hasPe = true;
  size_t coff = header + 4;
  image.machine = (uint16_t)readLittle(data, coff, 2);
  uint32_t sectionCount = (uint32_t)readLittle(data, coff + 2, 2);
  uint32_t optionalSize = (uint32_t)readLittle(data, coff + 16, 2);
  image.characteristics = (uint16_t)readLittle(data, coff + 18, 2);
  size_t optional = coff + 20;
  if (optionalSize < 70 || optional + optionalSize > size) return image;
  image.magic = (uint16_t)readLittle(data, optional, 2);
  if (image.magic != 0x10B && image.magic != 0x20B) return image;
  image.optionalOffset = optional;
  image.sectionAlignment = (uint32_t)readLittle(data, optional + 32, 4);
  image.fileAlignment = (uint32_t)readLittle(data, optional + 36, 4);
  image.headersSize = (uint32_t)readLittle(data, optional + 60, 4);
  image.subsystem = (int)readLittle(data, optional + 68, 2);
  // The data directories follow the fields that differ between PE32 and PE32+.
  size_t directories = optional + (image.magic == 0x20B ? 112 : 96);
  uint64_t directoryCount = readLittle(data, directories - 4, 4);
  if (directoryCount > 2 && directories + 24 <= optional + optionalSize) {
    image.resourceRva = readLittle(data, directories + 16, 4);
    image.resourceSize = readLittle(data, directories + 20, 4);
  }
  // The security directory (number 4) holds a file offset and size, not an address.
  if (directoryCount > 4 && directories + 8 * 5 <= optional + optionalSize) {
    image.certificateBytes = readLittle(data, directories + 8 * 4 + 4, 4);
  }
  size_t table = optional + optionalSize;
  image.sectionTableOffset = table;
  if (table + 40 * (size_t)sectionCount > size) return image;
  for (uint32_t i = 0; i < sectionCount; i++) {
    size_t at = table + 40 * i;
    PeSection section;
    section.name = std::string((const char*)data + at, strnlen((const char*)data + at, 8));
    section.virtualSize = readLittle(data, at + 8, 4);
    section.virtualAddress = readLittle(data, at + 12, 4);
    section.rawSize = readLittle(data, at + 16, 4);
    section.rawOffset = readLittle(data, at + 20, 4);
    image.sectionTable.push_back(section);
  }
  image.valid = true;
  return image;
}

std::string subsystemName(int subsystem) {
  if (subsystem == 2) return "windows (GUI)";
  if (subsystem == 3) return "console";
  return "subsystem " + std::to_string(subsystem);
}

// The file offset of `length` bytes at `rva`, or false when no section holds them.
static bool fileOffset(const PeImage& image, size_t size, uint32_t rva, uint32_t length, size_t* offset) {
  for (const PeSection& section : image.sectionTable) {
    uint64_t start = section.virtualAddress, inside = (uint64_t)rva - start;
    if (rva < start || inside + length > section.rawSize) continue;
    if ((uint64_t)section.rawOffset + inside + length > size) return false;
    *offset = (size_t)(section.rawOffset + inside);
    return true;
  }
  return false;
}

// The entry of `directory` (an offset in the resource section) with `id`,
// or with the lowest id when `id` is 0; its offset field, or 0 when none.
static uint32_t resourceEntry(const unsigned char* data, size_t base, size_t limit, uint32_t directory, uint32_t id) {
  size_t at = base + directory;
  if (directory > limit || limit - directory < 16) return 0;
  uint32_t named = readLittle(data, at + 12, 2), numbered = readLittle(data, at + 14, 2);
  for (uint32_t i = named; i < named + numbered; i++) {
    size_t entry = at + 16 + 8 * (size_t)i;
    if (entry + 8 > base + limit) return 0;
    if (id == 0 || readLittle(data, entry, 4) == id) return readLittle(data, entry + 4, 4);
  }
  return 0;
}

bool findResource(const PeImage& image, const unsigned char* data, size_t size, uint32_t type,
                  const unsigned char** bytes, size_t* length) {
  size_t base = 0;
  if (!image.valid || image.resourceRva == 0 || !fileOffset(image, size, image.resourceRva, 16, &base)) return false;
  size_t limit = size - base;
  if (image.resourceSize < limit) limit = image.resourceSize;
  const uint32_t subdirectory = 0x80000000u;
  uint32_t types = resourceEntry(data, base, limit, 0, type);
  if (!(types & subdirectory)) return false;
  uint32_t names = resourceEntry(data, base, limit, types & ~subdirectory, 1);
  if (!(names & subdirectory)) return false;
  uint32_t leaf = resourceEntry(data, base, limit, names & ~subdirectory, 0);
  if (leaf == 0 || (leaf & subdirectory) || leaf > limit || limit - leaf < 16) return false;
  uint32_t rva = readLittle(data, base + leaf, 4), bytesLength = readLittle(data, base + leaf + 4, 4);
  size_t offset = 0;
  if (!fileOffset(image, size, rva, bytesLength, &offset)) return false;
  *bytes = data + offset;
  *length = bytesLength;
  return true;
}
