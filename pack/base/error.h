// How a failure travels through the packer: the room that meets it fails the
// run by throwing a PackError, and the command alone ends the run
// (command_line/failure.h), with one line "quarlo-pack: error: ..." for each
// problem on standard error, the temporary files removed, and an exit code
// that tells bad input from a failing environment. No other room prints an
// error or ends the process itself.
#pragma once

#include <string>
#include <vector>

struct PackError {
  enum Kind {
    badInput,            // a file, a name, an option or a damaged launcher: exit code 1
    failingSystem,       // a tool, the disk, the system: exit code 2
    lostStandardOutput,  // a write of standard output failed: exit code 2, or the end of a closed pipe
    lostStandardError,   // the same for standard error, where no line can say it
  };
  Kind kind;
  std::vector<std::string> problems;  // one line each; none for a lost stream
  int systemCode = 0;                 // errno of a lost stream's write
};

// Bad input: a file, a name, an option or a damaged launcher.
[[noreturn]] void failInput(const std::string& message);
// The environment failed: a tool, the disk, the system.
[[noreturn]] void failSystem(const std::string& message);
// failSystem with the text of errno appended.
[[noreturn]] void failErrno(const std::string& message);
// Bad input found in several places, one problem a line; returns when there is none.
void failOnProblems(const std::vector<std::string>& problems);
