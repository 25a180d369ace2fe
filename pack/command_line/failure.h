// The one place a failed run ends: what a room threw (base/error.h) told on
// standard error, the temporary files removed first.
#pragma once

#include "../base/error.h"

// Removes the temporaries and prints one error line for each problem and,
// for more than one, a line with their count; returns the exit code: 1 for
// bad input, 2 for a failing system or a lost standard stream. A closed pipe
// ends the process here, as SIGPIPE ends a command-line tool.
int endFailedRun(const PackError& error);
