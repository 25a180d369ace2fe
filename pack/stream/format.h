// The packer's side of the attached-data format: the definition the launcher
// shares, and the entries of a file stream as the writer takes them.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "../../resources/attached_format.h"

// Whether `block` starts with the attached data's signature.
inline bool hasAttachedSignature(const unsigned char* block, size_t length) {
  return length >= attachedSignatureSize && memcmp(block, attachedSignature, attachedSignatureSize) == 0;
}

struct Entry {
  std::string diskPath;   // the path to open (symbolic links are followed)
  std::string shownPath;  // APP_DIR/relative, for messages
  std::u16string name;    // relative, "\" between components
  uint64_t size = 0;
  uint32_t checksum = 0;  // streamChecksum of the content
};

// The length of the whole file stream: each entry's name and its 0 unit, size,
// checksum and content, then the empty name that ends it.
inline uint64_t streamLength(const std::vector<Entry>& entries) {
  uint64_t length = 2;
  for (const Entry& entry : entries) {
    length += 2 * (entry.name.size() + 1) + entrySizeBytes + entryChecksumBytes + entry.size;
  }
  return length;
}
