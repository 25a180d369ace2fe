// --list and --verify with --json: one JSON document on standard output with
// the launcher's constants, its entries, its frame and, for --verify, the
// verdict with its problems (also when the launcher is damaged).
#pragma once

#include <string>

// Exit codes as --list and --verify have them.
int inspectLauncherJson(const std::string& path, bool verify);
