// Ending a run, on every path: one line "quarlo-pack: error: ..." on standard
// error, the temporary files removed, and an exit code that tells bad input
// from a failing environment. An interruption (SIGINT, SIGTERM and SIGHUP; a
// console control event on Windows) removes the temporaries too, so an
// interrupted pack leaves nothing behind.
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

// The files a pack creates before its output is complete live in fixed
// buffers: a signal handler may only call async-signal-safe functions.
// Registers a file to remove; returns false when the table is full.
bool rememberTemporaryFile(const char* path);
// Forgets a file, e.g. once it was renamed into place.
void forgetTemporaryFile(const char* path);
// Removes every registered file (idempotent).
void removeTemporaries();
// Installs the interrupt handlers.
void installSignalCleanup();
// Blocks (true) or unblocks the interruptions in the calling thread. Worker
// threads are created while they are blocked, so only the main thread runs
// the handler and no other step of the pack goes on while it cleans up.
void blockCleanupSignals(bool block);
