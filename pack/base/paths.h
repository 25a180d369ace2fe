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
// Whether two paths name one file however they are spelled: the same
// name in the same folder once links and "." or ".." are resolved.
bool namesOneFile(const std::string& one, const std::string& other);
// Creates the folder and its parents; false on failure (errno set).
bool makeFolders(const std::string& folder);
