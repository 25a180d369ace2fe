// Small file helpers over POSIX.
#pragma once

#include <stddef.h>

#include <string>

// The whole file, or false (errno set).
bool readWholeFile(const std::string& path, std::string& bytes);
// Writes `bytes` to a new or truncated file; fails the run on an error.
void writeWholeFile(const std::string& path, const std::string& bytes);
// Copies a file; fails the run on an error.
void copyFile(const std::string& from, const std::string& to);
// A read-only view of a whole file, or false (errno set).
struct MappedFile {
  const unsigned char* data = nullptr;
  size_t size = 0;
};
bool mapFile(const std::string& path, MappedFile& file);
void unmapFile(MappedFile& file);
// The folder part and the name part of a path ("." for no folder).
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// An absolute form of an existing folder.
std::string absoluteFolder(const std::string& folder);
// Creates the folder and its parents; false on failure (errno set).
bool makeFolders(const std::string& folder);
