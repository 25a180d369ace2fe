// The steps of a pack that concern the launcher .exe: which image it is made
// from, whether everything fits, and the copy of its block.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "../stream/format.h"
#include "launcher_image.h"
#include "launcher_settings.h"

// Sets settings.console: --console or --gui, else the main program's own
// subsystem (GUI when it has none we know). Returns how it was chosen, for the summary.
std::string chooseSubsystem(bool console, bool gui, const std::vector<Entry>* entries, LauncherSettings& settings);

// Fails the run, before anything is written, when a constant is longer than
// the image's record holds or `largestBlock` bytes of attached data could not
// fit in the image.
void checkLauncherRoom(const LauncherImage& image, const LauncherSettings& settings, const std::string& manifest,
                       uint64_t largestBlock);

// Copies `length` bytes from `from` at `offset` to the end of `to`.
void copyBytes(FILE* from, const char* fromName, uint64_t offset, uint64_t length, FILE* to, const char* toName);
