// An input file read whole: a prepared block, an icon, a project file.
#pragma once

#include <string>

#include "../platform/platform.h"

// The whole file, or false (errno set).
bool readWholeFile(const std::string& path, std::string& bytes);
