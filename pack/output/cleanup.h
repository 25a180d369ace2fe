// The files a pack creates before its output is complete. They are removed on
// every failure and on an interruption (SIGINT, SIGTERM and SIGHUP; a console
// control event on Windows), so an interrupted pack leaves nothing behind.
// Paths live in fixed buffers: a signal handler may only call
// async-signal-safe functions.
#pragma once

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
