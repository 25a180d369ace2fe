// Reading a built launcher, or a bare attached-data file: --list, --verify
// and --extract. Each returns the process exit code; errors fail the run.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "../image/pe.h"
#include "../stream/locate.h"
#include "../stream/reader.h"

int listLauncher(const std::string& path);
int verifyLauncher(const std::string& path, bool quiet);
int extractLauncher(const std::string& path, const std::string& folder, bool quiet);

// What the judge finds in a launcher, for the JSON document: what the image
// was judged as, the count of problems and the facts of the file, so that the
// file is read once. Its entries and problems are told as they are found, as
// the text's are, so that a small file of many entries needs little memory.
// One field of a launcher's looks, with where it came from, as --list tells it
// by comparing it with the main program it carries.
struct LauncherLook {
  std::string field;  // as the text names it: "icon", "company", ..., or a version string's key
  const char* key;    // the JSON setting: "icon", "company", ..., "version-string" for another key
  std::string value;  // "" for none; the icon's count of images
  std::string said;   // "the main program's", "given when packed", or the default it is
  const char* from;   // the same for JSON: "main program", "launcher", "default", "product", "file version"
};

struct LauncherFindings {
  bool located = false;  // the attached data was found
  uint64_t problems = 0;
  std::string imageKind;
  uint64_t fileSize = 0;
  AttachedBlock block;
  PeImage image;
  StreamTotals totals;
  std::string buildId;
  std::vector<LauncherLook> looks;  // of a launcher with constants and an image; else empty
};
struct FindingsListener {
  // The facts of the file, before its stream is walked; the rest is known once the judge is done.
  std::function<void(const LauncherFindings& opened)> opened;
  // In stream order, up to any damage.
  std::function<void(const std::u16string& name, uint64_t size, uint32_t checksum)> entry;
  std::function<void(const std::string& problem)> problem;
};
LauncherFindings judgeLauncherFile(const std::string& path, const FindingsListener& listener);
