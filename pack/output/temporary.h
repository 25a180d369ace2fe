// The outputs of a pack go to a temporary file next to each, renamed into
// place only when complete, and removed on every other end of the run: a
// failure (command_line/failure.h) and an interruption (SIGINT, SIGTERM and
// SIGHUP; a console control event on Windows), so that a pack that does not
// finish leaves nothing behind.
#pragma once

#include <string>

// The files to remove live in fixed buffers: a signal handler may only call
// async-signal-safe functions. Registers a file; false when the table is full.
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

// Creates the temporary twin of `output` in the output's own folder, so that
// the final rename cannot cross file systems, and registers it for removal.
std::string reserveTemporaryOutput(const std::string& output);

// Renames a finished temporary into place, after it reached the disk. The
// finished file is then registered for removal, since a later failure of the
// run takes it too; the caller forgets it once the run succeeded.
void commitOutput(const std::string& temporary, const std::string& output, bool executable);
