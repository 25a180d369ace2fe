// The calls that end the packer's process: a console event and a closed
// pipe, kept apart from the rest of the platform as on POSIX.
#include <stdlib.h>
#include <windows.h>

#include "platform.h"

static void (*interruptCleanup)() = nullptr;

// Runs on a thread of its own; returning FALSE lets the default handler end
// the process, and the files it removed vanish with their last handle.
static BOOL WINAPI handleConsoleEvent(DWORD) {
  interruptCleanup();
  return FALSE;
}

void installInterruptCleanup(void (*cleanup)()) {
  interruptCleanup = cleanup;
  SetConsoleCtrlHandler(handleConsoleEvent, TRUE);
}

// Windows has no SIGPIPE: a non-zero exit code tells the caller.
void endByBrokenPipe() { _exit(2); }
