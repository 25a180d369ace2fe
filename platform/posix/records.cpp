// Clearing the record of calls: every file that keeps some clears its own.
#include "internal.h"

namespace native {

void clearRecords() {
  clearFileRecords();
  clearPathRecords();
  clearProcessRecords();
  clearMutexRecords();
}

void resetSystem() {
  closeOpenHandles();
  resetClock();
  resetCommandLine();
  resetEnvironment();
  resetErrors();
  resetFiles();
  resetMutexes();
  resetPaths();
  resetProcesses();
  resetRuntime();
  resetSystemPaths();
  clearRecords();
}

}  // namespace native
