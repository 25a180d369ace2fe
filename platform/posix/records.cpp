// Clearing the record of calls: every file that keeps some clears its own.
#include "internal.h"

namespace native {

void clearRecords() {
  clearFileRecords();
  clearMappingRecords();
  clearFileInformationRecords();
  clearPathRecords();
  clearProcessRecords();
  clearMutexRecords();
  clearDesktopRecords();
  clearWindowRecords();
}

void resetSystem() {
  resetWindows();  // joins the threads first, which may still use handles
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
  resetFileInformation();
  resetStandardHandles();
  clearRecords();
}

}  // namespace native
