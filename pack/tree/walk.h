// Collecting the files of an application folder in stream order: the main
// executable first, then each folder's files before its subfolders, each group
// in ascending order of UTF-16 code units, depth first.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "../stream/format.h"
#include "patterns.h"

// A file or a whole folder that a pattern left out; a folder left out is not
// walked, only counted.
struct LeftOut {
  std::string name;  // relative, "/" between components, a folder's with a trailing "/"
  size_t pattern = 0;  // the index of the pattern that decided
  uint64_t files = 0, bytes = 0;
};

struct Collection {
  std::vector<Entry> entries;             // the main executable first, when it was found
  bool mainFound = false;
  std::vector<std::string> problems;      // one line for each offending path, in walk order
  std::vector<std::string> emptyFolders;  // folders without files or subfolders, which carry nothing
  std::vector<LeftOut> leftOut;           // in walk order
  std::vector<std::string> foldersRead;   // every folder listed, for a dependency file
};

// Walks `appDir` and checks every name, on past a problem, so that a vendor
// sees all of them at once. `mainPath` is relative to appDir, with "/" or "\".
// Fails the run only when appDir itself is not a readable folder. What the
// patterns leave out is neither checked nor packed; the main program cannot
// be left out (a problem names the pattern).
Collection collectEntries(const std::string& appDir, const std::string& mainPath,
                          const std::vector<Pattern>& patterns = {});

// Reads every file once for its checksum (the stream carries it before the
// content); a file that cannot be read adds a problem.
void computeChecksums(std::vector<Entry>& entries, std::vector<std::string>& problems);

// True when `path` (which need not exist yet) lies inside `folder`, links resolved.
bool isInsideFolder(const std::string& path, const std::string& folder);
