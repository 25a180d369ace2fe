// The build pipeline: constants.S, resources.rc, and the link of the launcher
// runtime around them, in a private work folder.
#pragma once

#include <stdint.h>

#include <string>

#include "launcher_settings.h"

// The folder with libquarlo-launcher.a and libzstd.a: $QUARLO_RUNTIME, or the
// cross build's runtime folder.
std::string runtimeFolder();
// The folder with default.ico and manifest.xml: $QUARLO_DATA, or the repo's resources/.
std::string dataFolder();
// Fails the run unless both runtime archives are there.
void checkRuntime(const std::string& folder);

// A new private folder under $TMPDIR (or /tmp), registered for removal.
std::string makeWorkFolder();
// A path in `workFolder`, registered for removal.
std::string workFile(const std::string& workFolder, const std::string& name);

// Links `output` (an absolute path) from the attached data in
// workFolder/attached.bin. The manifest is read from `manifestPath`.
void linkLauncher(const LauncherSettings& settings, const std::string& workFolder, uint64_t attachedLength,
                  const std::string& manifestPath, const std::string& runtime, const std::string& output);
