// Starting the child, waiting for it, and giving it time after console events.
#pragma once

#include "../platform/win32.h"

// Rebuilds the command line, starts the child executable, waits and returns
// its exit code (1 when that cannot be read). Ends the run if the start fails.
// Once the console handler has acted on an event it never returns: the
// system's default handling ends the process.
DWORD launchChild();
// Appends one argument to the command-line buffer, quoted when it needs it.
void appendArgument(const WCHAR* argument);
// Sets up the lock around the child's handle and registers the handler.
bool registerConsoleHandler();
BOOL WINAPI consoleControlHandler(DWORD event);
