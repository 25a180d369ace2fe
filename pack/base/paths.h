// Paths and names of files, over the platform layer.
#pragma once

#include <stddef.h>

#include <string>

#include "../../resources/attached_format.h"
#include "../platform/platform.h"

// The folder part and the name part of a path ("." for no folder).
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// An absolute form of an existing folder.
std::string absoluteFolder(const std::string& folder);
// Whether two paths name one file however they are spelled, as the system
// compares names: what exists by its identity (links, an 8.3 alias, another
// case on Windows reach it alike); what does not exist yet by the identity of
// the nearest folder that does and the names below it, on Windows without
// case.
bool namesOneFile(const std::string& one, const std::string& other);
// Creates the folder and its parents; false on failure (errno set).
bool makeFolders(const std::string& folder);
// `name` without a final ".exe" in any letter case, as the base name of a
// program; as it is when it has none.
template <typename Text>
Text withoutExe(const Text& name) {
  size_t size = name.size();
  return size >= 4 && spellsNoCase(name.data() + size - 4, 4, ".EXE") ? name.substr(0, size - 4) : name;
}
