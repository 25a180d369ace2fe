// The rules Windows applies to the names of files, and the names of the
// stream: relative paths with "\" between components.
#pragma once

#include <string>
#include <vector>

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, with or without an extension.
bool isDeviceName(const std::u16string& component);

// Empty when Windows accepts `component` as a file or folder name, else the
// reason, e.g. "\"con\" is a reserved device name on Windows".
std::string checkComponent(const std::u16string& component);

// `value` made a name Windows accepts for a folder of the default spec: the
// characters it refuses, control characters, "/", "\", "{" and "}" become
// "_", trailing dots and blanks go, and a device name gets "_" after its
// stem ("CON" becomes "CON_", "com1.x" "com1_.x"). Empty when nothing is left.
std::u16string folderNameFrom(const std::u16string& value);

// Empty when a stream name stays inside the folder it is unpacked into: no
// absolute path, drive, "." or ".." component, empty component or ":".
// Both "\" and "/" count as separators, as they do on Windows.
std::string checkContainedName(const std::u16string& name);

// The problems of the names of a stream, one line each ("entry N (NAME):
// reason"), by the rules a folder's names must pass: each stays inside the
// target folder, each component is one Windows accepts, and no two names, nor
// a file and a folder, are one path to Windows (equal but for case).
std::vector<std::string> checkStreamNames(const std::vector<std::u16string>& names);
