// The dependency file of --depfile, in the Makefile syntax that make, Ninja
// and CMake's DEPFILE read: "OUTPUT: INPUT INPUT ...", one input a line.
#pragma once

#include <string>
#include <vector>

// A path escaped for a Makefile rule: "\ " for a space, "\#" for "#", "$$" for "$".
std::string escapeMakePath(const std::string& path);
// The whole text of a dependency file; inputs in the order given, each once.
std::string dependencyText(const std::string& output, const std::vector<std::string>& inputs);
// Writes it into `temporary` (output/temporary.h); fails the run on failure.
void writeDepfile(const std::string& temporary, const std::string& output, const std::vector<std::string>& inputs);
