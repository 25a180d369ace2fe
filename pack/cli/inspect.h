// Reading a built launcher, or a bare attached-data file: --list, --verify
// and --extract. Each returns the process exit code; errors end the run.
#pragma once

#include <string>
#include <vector>

int listLauncher(const std::string& path);
int verifyLauncher(const std::string& path, bool quiet);
int extractLauncher(const std::string& path, const std::string& folder, bool quiet);

// What --verify finds in a launcher, for the JSON document: every problem as
// its line says it, and what the image was judged as.
struct LauncherFindings {
  bool located = false;  // the attached data was found
  std::vector<std::string> problems;
  std::string imageKind;
};
LauncherFindings judgeLauncherFile(const std::string& path);
