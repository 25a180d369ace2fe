// The dependency file of --depfile, in the Makefile syntax that make, Ninja
// and CMake's DEPFILE read: "OUTPUT: INPUT INPUT ...", one input a line.
// Every name is written so that make and Ninja both read it back as it is;
// a name that one of them cannot read back is refused before anything is
// written, since a misread name packs at every build, never packs again, or
// (make's ";") runs the rest of the name as a command.
#pragma once

#include <string>
#include <vector>

// Why make or Ninja would read `path` as something else, or "" when both read
// it back. `output`: the rule's target, where make takes "%" for a pattern.
std::string depfileNameProblem(const std::string& path, bool output);
// One line for each name of the file that cannot be written, naming it.
std::vector<std::string> depfileProblems(const std::string& output, const std::vector<std::string>& inputs);
// A path escaped for the rule: "\ " for a space (the backslashes before it
// doubled), "\#" for "#", "\:" for a colon but a drive's, "$$" for "$".
std::string escapeMakePath(const std::string& path);
// The whole text of a dependency file; inputs in the order given, each once.
// On Windows the paths are written with "/", which both tools take there.
std::string dependencyText(const std::string& output, const std::vector<std::string>& inputs);
// Writes it into `temporary` (output/temporary.h); fails the run on failure.
void writeDepfile(const std::string& temporary, const std::string& output, const std::vector<std::string>& inputs);
