// The plan of the launcher .exe, made before anything is written: which
// image it is made from and whether everything fits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "../image/launcher_image.h"
#include "../image/launcher_settings.h"

// The launcher's subsystem: --console or --gui, else, for a folder, the main
// program's own `mainSubsystem` (GUI when it is none we know, or for a
// prepared block).
struct SubsystemChoice {
  bool console = false;
  std::string how;     // the subsystem and how it was chosen, for the summary
  std::string reason;  // how it was chosen alone: "--console", "as the main program", ...
};
SubsystemChoice chooseSubsystem(bool console, bool gui, bool fromFolder, int mainSubsystem);

// Fails the run, before anything is written, when a constant is longer than
// the image's record holds or `largestBlock` bytes of attached data could not
// fit in the image.
void checkLauncherRoom(const LauncherImage& image, const LauncherSettings& settings, size_t resourceBytes,
                       uint64_t largestBlock);
