// Error reporting: one line "quarlo-pack: error: ..." on standard error, the
// temporary files removed, and an exit code that tells bad input from a
// failing environment.
#pragma once

#include <string>
#include <vector>

// Bad input: a file, a name, an option or a damaged launcher. Exit code 1.
[[noreturn]] void failInput(const std::string& message);
// The environment failed: a tool, the disk, the system. Exit code 2.
[[noreturn]] void failSystem(const std::string& message);
// failSystem with the text of errno appended.
[[noreturn]] void failErrno(const std::string& message);
// A warning line that does not stop the run.
void warn(const std::string& message);
// Called with the problems once before a failure ends the run, for --json
// to say the verdict on standard output too; nullptr for none.
void setFailureHook(void (*hook)(const std::vector<std::string>& problems));
// Every warning of this run so far, for --json.
const std::vector<std::string>& warningsSoFar();

// Bad input found in several places: one error line for each and, for more
// than one, a line with their count; exit code 1. Returns when there is none.
void failOnProblems(const std::vector<std::string>& problems);
