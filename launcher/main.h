// The launcher's whole run: the stages from start-up to the exit code.
#pragma once

#include "../platform/win32.h"

// Runs every stage in order and returns the process exit code (the child's).
// Every failure ends the process from inside the failing stage.
DWORD launcherMain();
