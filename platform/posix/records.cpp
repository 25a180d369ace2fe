// Clearing the record of calls: every file that keeps some clears its own.
#include "internal.h"

namespace native {

void clearRecords() {
  clearFileRecords();
  clearPathRecords();
  clearProcessRecords();
  clearMutexRecords();
  clearDesktopRecords();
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
  resetDesktop();
  resetDirectoryEntries();
  resetStandardHandles();
  clearRecords();
}

}  // namespace native
