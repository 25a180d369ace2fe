#include "pe.h"

#include <string.h>

#include "../base/bytes.h"

PeImage readPeImage(const unsigned char* data, size_t size) {
  PeImage image;
  // 0x40 bytes cover the header pointer, the 4 bytes at 0x3C.
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return image;
  image.hasMz = true;
  size_t header = readLittle(data, 0x3C, 4);
  // The comparison with size comes first so that the subtraction cannot wrap. The 24 bytes are the
  // 4-byte signature and the 20-byte file header read below.
  if (header > size || size - header < 24 || memcmp(data + header, "PE\0\0", 4) != 0) return image;
  image.hasPe = true;
  size_t coff = header + 4;
  image.machine = (uint16_t)readLittle(data, coff, 2);
  uint32_t sectionCount = (uint32_t)readLittle(data, coff + 2, 2);
  uint32_t optionalSize = (uint32_t)readLittle(data, coff + 16, 2);
  image.characteristics = (uint16_t)readLittle(data, coff + 18, 2);
  size_t optional = coff + 20;
  // The subsystem at 68 is the last fixed field read, so 70 bytes are enough for all of them.
  if (optionalSize < 70 || optional + optionalSize > size) return image;
  image.magic = (uint16_t)readLittle(data, optional, 2);
  if (image.magic != 0x10B && image.magic != 0x20B) return image;
  image.optionalOffset = optional;
  image.sectionAlignment = (uint32_t)readLittle(data, optional + 32, 4);
  image.fileAlignment = (uint32_t)readLittle(data, optional + 36, 4);
  image.headersSize = (uint32_t)readLittle(data, optional + 60, 4);
  image.subsystem = (int)readLittle(data, optional + 68, 2);
  // The data directories follow the fields that differ between PE32 and PE32+.
  // A header too short for the count has no directories.
  size_t directories = optional + (image.magic == 0x20B ? 112 : 96);
  // The count is the 4 bytes just before the directories, at 92 in PE32 and 108 in PE32+.
  uint64_t directoryCount = directories <= optional + optionalSize ? readLittle(data, directories - 4, 4) : 0;
  // Directory 2 is the resource one: at 8 bytes each it starts at 16 and ends at 24.
  if (directoryCount > 2 && directories + 24 <= optional + optionalSize) {
    image.resourceRva = readLittle(data, directories + 16, 4);
    image.resourceSize = readLittle(data, directories + 20, 4);
  }
  // The security directory (number 4) holds a file offset and size, not an address.
  if (directoryCount > 4 && directories + 8 * 5 <= optional + optionalSize) {
    image.certificateOffset = readLittle(data, directories + 8 * 4, 4);
    image.certificateBytes = readLittle(data, directories + 8 * 4 + 4, 4);
  }
  size_t table = optional + optionalSize;
  image.sectionTableOffset = table;
  // An image whose table is cut short keeps the fields read so far but stays invalid.
  if (table + 40 * (size_t)sectionCount > size) return image;
  for (uint32_t i = 0; i < sectionCount; i++) {
    size_t at = table + 40 * i;
    PeSection section;
    // A name of exactly 8 characters has no NUL, hence the bounded length.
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

const char* subsystemWord(int subsystem) {
  return subsystem == 2 ? "gui" : subsystem == 3 ? "console" : nullptr;
}

std::string subsystemName(int subsystem) {
  if (subsystem == 2) return "windows (GUI)";
  if (subsystem == 3) return "console";
  return "subsystem " + std::to_string(subsystem);
}

// The file offset of `length` bytes at `rva`, or false when no section holds them.
static bool fileOffset(const PeImage& image, size_t size, uint32_t rva, uint32_t length, size_t* offset) {
  for (const PeSection& section : image.sectionTable) {
    // When rva is below start this wraps to a huge value, which the next line's first test
    // discards before it is used.
    uint64_t start = section.virtualAddress, inside = (uint64_t)rva - start;
    // Raw size counts, not virtual size, because only raw bytes exist in the file. With start
    // 0x1000, raw size 0x200 and raw offset 0x400, 16 bytes at 0x1010 lie at 0x410.
    if (rva < start || inside + length > section.rawSize) continue;
    if ((uint64_t)section.rawOffset + inside + length > size) return false;
    *offset = (size_t)(section.rawOffset + inside);
    return true;
  }
  return false;
}

ResourceTree resourceTree(const PeImage& image, const unsigned char* data, size_t size) {
  ResourceTree tree;
  // The tree keeps pointers to the image and the data, so both must outlive it.
  tree.image = &image;
  tree.data = data;
  tree.size = size;
  tree.present = image.valid && image.resourceRva != 0 && image.resourceSize != 0;
  if (!tree.present || !fileOffset(image, size, image.resourceRva, 16, &tree.base)) return tree;
  // The limit is the smaller of the directory's stated size and what the file has left, so base
  // plus limit never passes the end of the file.
  tree.limit = size - tree.base;
  if (image.resourceSize < tree.limit) tree.limit = image.resourceSize;
  tree.readable = true;
  return tree;
}

static const uint32_t highBit = 0x80000000u;

bool readResourceDirectory(const ResourceTree& tree, uint32_t offset, std::vector<ResourceEntry>& entries) {
  entries.clear();
  if (!tree.readable || offset > tree.limit || tree.limit - offset < 16) return false;
  const unsigned char* at = tree.data + tree.base + offset;
  size_t named = readLittle(at, 12, 2), count = named + readLittle(at, 14, 2);
  // Dividing what is left avoids overflow: 40 bytes from offset leave 24 after the header, room
  // for 3 entries. After a failure on a later name, the entries already read stay in the vector.
  if ((tree.limit - offset - 16) / 8 < count) return false;
  for (size_t i = 0; i < count; i++) {
    ResourceEntry entry;
    uint32_t nameField = (uint32_t)readLittle(at, 16 + 8 * i, 4), target = (uint32_t)readLittle(at, 20 + 8 * i, 4);
    entry.named = i < named;
    if (entry.named) {
      // A name is a count of UTF-16 units and the units, in the section.
      uint32_t nameAt = nameField & ~highBit;
      if (!(nameField & highBit) || nameAt > tree.limit || tree.limit - nameAt < 2) return false;
      size_t units = readLittle(tree.data + tree.base, nameAt, 2);
      if ((tree.limit - nameAt - 2) / 2 < units) return false;
      for (size_t k = 0; k < units; k++) entry.name.push_back((char16_t)readLittle(tree.data + tree.base, nameAt + 2 + 2 * k, 2));
    } else {
      entry.id = nameField;
    }
    // The high bit tells a subdirectory from a data entry; the other 31 bits are an offset from
    // the tree's base.
    entry.directory = (target & highBit) != 0;
    entry.offset = target & ~highBit;
    entries.push_back(entry);
  }
  return true;
}

bool readResourceData(const ResourceTree& tree, uint32_t offset, const unsigned char** bytes, size_t* length) {
  if (!tree.readable || offset > tree.limit || tree.limit - offset < 16) return false;
  const unsigned char* at = tree.data + tree.base + offset;
  uint32_t rva = (uint32_t)readLittle(at, 0, 4), bytesLength = (uint32_t)readLittle(at, 4, 4);
  size_t found = 0;
  // Unlike the offsets inside the tree, a data entry holds an address in the image, so it goes
  // through the section table and may lie beyond the tree's limit.
  if (!fileOffset(*tree.image, tree.size, rva, bytesLength, &found)) return false;
  *bytes = tree.data + found;
  *length = bytesLength;
  return true;
}

// The subdirectory of the numbered entry `id` in the directory at `offset`.
static bool numberedDirectory(const ResourceTree& tree, uint32_t offset, uint32_t id, uint32_t* found) {
  std::vector<ResourceEntry> entries;
  if (!readResourceDirectory(tree, offset, entries)) return false;
  for (const ResourceEntry& entry : entries) {
    if (!entry.named && entry.id == id) {
      *found = entry.offset;
      // A matching entry that is a leaf gives false although its offset has been stored, so the
      // result must be tested before the offset is used.
      return entry.directory;
    }
  }
  return false;
}

bool findResource(const PeImage& image, const unsigned char* data, size_t size, uint32_t type,
                  const unsigned char** bytes, size_t* length) {
  return findResource(image, data, size, type, 1, bytes, length);
}

bool findResource(const PeImage& image, const unsigned char* data, size_t size, uint32_t type, uint32_t id,
                  const unsigned char** bytes, size_t* length) {
  ResourceTree tree = resourceTree(image, data, size);
  uint32_t names = 0, languages = 0;
  // Offset 0 is the root; the second lookup runs only if the first has set names.
  if (!numberedDirectory(tree, 0, type, &names) || !numberedDirectory(tree, names, id, &languages)) return false;
  std::vector<ResourceEntry> entries;
  if (!readResourceDirectory(tree, languages, entries) || entries.empty() || entries[0].directory) return false;
  return readResourceData(tree, entries[0].offset, bytes, length);
}
