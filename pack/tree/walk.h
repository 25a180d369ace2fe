// Collecting the files of an application folder in stream order: the main
// executable first, then each folder's files before its subfolders, each group
// in ascending order of UTF-16 code units, depth first.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "../stream/format.h"

struct Collection {
  std::vector<Entry> entries;             // the main executable first, when it was found
  bool mainFound = false;
  std::vector<std::string> problems;      // one line for each offending path, in walk order
  std::vector<std::string> emptyFolders;  // folders without files or subfolders, which carry nothing
};

// Walks `appDir` and checks every name, on past a problem, so that a vendor
// sees all of them at once. `mainPath` is relative to appDir, with "/" or "\".
// Fails the run only when appDir itself is not a readable folder.
Collection collectEntries(const std::string& appDir, const std::string& mainPath);

// Reads every file once for its checksum (the stream carries it before the
// content); a file that cannot be read adds a problem.
void computeChecksums(std::vector<Entry>& entries, std::vector<std::string>& problems);

// True when `path` (which need not exist yet) lies inside `folder`, links resolved.
bool isInsideFolder(const std::string& path, const std::string& folder);
