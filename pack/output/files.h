// Small file helpers over the platform layer.
#pragma once

#include <string>

#include "../platform/platform.h"

// The whole file, or false (errno set).
bool readWholeFile(const std::string& path, std::string& bytes);
// The folder part and the name part of a path ("." for no folder).
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// An absolute form of an existing folder.
std::string absoluteFolder(const std::string& folder);
// Creates the folder and its parents; false on failure (errno set).
bool makeFolders(const std::string& folder);
