// A compiled resource file (.res): the form in which a program's resources
// go to a linker, for quarlo-pack.exe's own (binutils' windres converts it to
// an object without changing a resource).
#pragma once

#include <string>
#include <vector>

#include "resource_section.h"

// An empty entry, then for each resource its header (sizes, numeric type and
// name, memory flags, language) and its data, each at a multiple of 4.
std::string resourceFile(const std::vector<Resource>& resources);
