// The form in which the Windows packer hands a path to the system: with the
// "\\?\" prefix a path is not held to the 260-unit limit (MAX_PATH), whatever
// the system's long-path setting and the manifest say.
#pragma once

#include <string>

// `full` is a full path as GetFullPathNameW returns it (backslashes, no "."
// or ".." left): a drive path gets "\\?\" before it, a UNC path
// "\\?\UNC\server\share\..." in place of its "\\"; a path in that form
// already, a device path ("\\.\COM1") and anything else come back unchanged.
std::u16string extendedLengthPath(const std::u16string& full);
