// Reading a built launcher, or a bare attached-data file: --list, --verify
// and --extract. Each returns the process exit code; errors end the run.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "../image/pe.h"
#include "../stream/locate.h"
#include "../stream/reader.h"

int listLauncher(const std::string& path);
int verifyLauncher(const std::string& path, bool quiet);
int extractLauncher(const std::string& path, const std::string& folder, bool quiet);

// What the judge finds in a launcher, for the JSON document: every problem as
// its line says it, what the image was judged as, and the facts of the file,
// so that the file is read once.
struct FoundEntry {
  std::u16string name;
  uint64_t size = 0;
  uint32_t checksum = 0;
};
struct LauncherFindings {
  bool located = false;  // the attached data was found
  std::vector<std::string> problems;
  std::string imageKind;
  uint64_t fileSize = 0;
  AttachedBlock block;
  PeImage image;
  StreamTotals totals;
  std::string buildId;
  std::vector<FoundEntry> entries;  // in stream order, up to any damage
};
LauncherFindings judgeLauncherFile(const std::string& path);
