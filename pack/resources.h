// resources.rc: the icon, the version resource and the manifest, for windres
// with --codepage 65001.
#pragma once

#include <string>

#include "launcher_settings.h"

// A string literal for the .rc syntax: "" for a quote, \\ for a backslash,
// UTF-8 as it is. The text holds no control characters (checked earlier).
std::string resourceString(const std::string& utf8);

// Reads "icon.ico" and "manifest.xml" from the compiler's folder.
std::string resourceScript(const LauncherSettings& settings);
