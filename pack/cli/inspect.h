// Reading a built launcher, or a bare attached-data file: --list, --verify
// and --extract. Each returns the process exit code; errors end the run.
#pragma once

#include <string>

int listLauncher(const std::string& path);
int verifyLauncher(const std::string& path, bool quiet);
int extractLauncher(const std::string& path, const std::string& folder, bool quiet);
