// The rules Windows applies to the names of files, and the names of the
// stream: relative paths with "\" between components.
#pragma once

#include <string>

// The longest name the stream carries, in UTF-16 units.
static const size_t longestName = 1023;

// Empty when Windows accepts `component` as a file or folder name, else the
// reason, e.g. "\"con\" is a reserved device name on Windows".
std::string checkComponent(const std::u16string& component);

// Empty when a stream name stays inside the folder it is unpacked into: no
// absolute path, drive, "." or ".." component, empty component or ":".
// Both "\" and "/" count as separators, as they do on Windows.
std::string checkContainedName(const std::u16string& name);
