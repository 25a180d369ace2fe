// The one reader of PE headers in the packer: the facts the main program's
// checks, the inspector and the launcher writer need (the file header, the
// layout, the subsystem, the sections and the resource tree).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct PeSection {
  std::string name;
  uint32_t virtualAddress = 0, virtualSize = 0;
  uint32_t rawOffset = 0, rawSize = 0;
};

struct PeImage {
  bool valid = false;
  bool hasMz = false;       // the DOS header's "MZ"
  bool hasPe = false;       // "PE\0\0" where the DOS header points
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint16_t magic = 0;       // 0x10B PE32, 0x20B PE32+
  int subsystem = 0;        // 2 windows GUI, 3 console
  uint32_t resourceRva = 0, resourceSize = 0;
  uint32_t certificateBytes = 0;  // the certificate table a signing tool appends, 0 when unsigned
  uint32_t certificateOffset = 0;  // its file offset
  size_t optionalOffset = 0, sectionTableOffset = 0;  // file offsets of the optional header and the table
  uint32_t sectionAlignment = 0, fileAlignment = 0;
  uint32_t headersSize = 0;  // SizeOfHeaders
  std::vector<PeSection> sectionTable;
};

static const uint16_t imageFileExecutable = 0x0002;
static const uint16_t imageFileDll = 0x2000;

PeImage readPeImage(const unsigned char* data, size_t size);
// "windows (GUI)", "console" or the number.
std::string subsystemName(int subsystem);
// The subsystem in one word for JSON: "gui" (2), "console" (3), else nullptr.
const char* subsystemWord(int subsystem);
// The resource tree: three levels of directories (type, name, language)
// whose entries list the named ones first, sorted by name, then the numbered
// ones by id, and data entries at the leaves.
struct ResourceEntry {
  bool named = false;
  std::u16string name;  // a named entry's name
  uint32_t id = 0;      // a numbered entry's id
  bool directory = false;
  uint32_t offset = 0;  // of the subdirectory or the data entry, in the section
};

// Where the resource tree lies in the file; `present` is false when the image
// has none, `readable` false when its directory points outside the file.
struct ResourceTree {
  bool present = false, readable = false;
  const PeImage* image = nullptr;
  const unsigned char* data = nullptr;
  size_t size = 0;
  size_t base = 0, limit = 0;  // its file offset and the bytes from there that it may use
};
ResourceTree resourceTree(const PeImage& image, const unsigned char* data, size_t size);

// The entries of the directory at `offset` (0 is the root) in their order;
// false when the directory or a name runs out of the tree.
bool readResourceDirectory(const ResourceTree& tree, uint32_t offset, std::vector<ResourceEntry>& entries);
// The bytes a data entry names; false when they lie outside the file.
bool readResourceData(const ResourceTree& tree, uint32_t offset, const unsigned char** bytes, size_t* length);

// The bytes of resource type/1/first language (the manifest a process
// start reads is type 24, id 1), or false when the image has none.
bool findResource(const PeImage& image, const unsigned char* data, size_t size, uint32_t type,
                  const unsigned char** bytes, size_t* length);
// The same for resource type/id/first language.
bool findResource(const PeImage& image, const unsigned char* data, size_t size, uint32_t type, uint32_t id,
                  const unsigned char** bytes, size_t* length);
