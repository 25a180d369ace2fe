// Collecting the files of an application folder in stream order: the main
// executable first, then each folder's files before its subfolders, each group
// in ascending order of UTF-16 code units, depth first.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Entry {
  std::string diskPath;   // the path to open (symbolic links are followed)
  std::string shownPath;  // APP_DIR/relative, for messages
  std::u16string name;    // relative, "\" between components
  uint64_t size = 0;
  uint32_t checksum = 0;  // zlib crc32, or 1 where that is 0
};

// Walks `appDir` and checks every name; fails with a message naming the file
// on the first problem. `mainPath` is relative to appDir, with "/" or "\".
std::vector<Entry> collectEntries(const std::string& appDir, const std::string& mainPath);

// Reads every file once for its checksum (the stream carries it before the
// content).
void computeChecksums(std::vector<Entry>& entries);

// The checksum as the stream holds it.
uint32_t streamChecksum(uint32_t crc);

// The length of the whole file stream.
uint64_t streamLength(const std::vector<Entry>& entries);

// True when `path` (which need not exist yet) lies inside `folder`, links resolved.
bool isInsideFolder(const std::string& path, const std::string& folder);
