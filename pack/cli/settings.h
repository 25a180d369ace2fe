// The launcher's settings from the command line: the constants, the version
// resource's texts and the icon, each checked before anything is written.
#pragma once

#include <string>

#include "../image/launcher_settings.h"
#include "../tree/spec_check.h"
#include "options.h"

// Fails the run with a message for the first value that a launcher cannot carry.
LauncherSettings launcherSettingsFrom(const Options& options);

// The launcher's own file name stands in for the path a user saves it under.
SpecValues specValuesOf(const LauncherSettings& settings, const std::string& fileName);
