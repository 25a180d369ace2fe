// The process-level helpers of platform/win32.h: the C runtime's argument
// vector, and an immediate end that never shows a dialog.
#include "../win32.h"

#include <stdlib.h>

// Not in every SDK's headers: the processor-feature number and the interrupt
// through which the system ends a process by fail-fast.
static const DWORD fastFailFeature = 23;  // PF_FASTFAIL_AVAILABLE
static const unsigned fastFailFatalAppExit = 7;  // FAST_FAIL_FATAL_APP_EXIT

const WCHAR* programArgumentZero() {
  if (__wargv == NULL) return NULL;
  return __wargv[0];
}

// The C runtime's abort can show a message box in a GUI program, so it is not used.
void abortProcess() {
  if (IsProcessorFeaturePresent(fastFailFeature)) {
    __asm__ volatile("int $0x29" : : "c"(fastFailFatalAppExit) : "memory");
  }
  TerminateProcess(GetCurrentProcess(), 3);
  // TerminateProcess on the own process does not return; this keeps the promise of [[noreturn]].
  for (;;) ExitProcess(3);
}
