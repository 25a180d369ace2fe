#include "launcher_test.h"

#include <stdlib.h>
#include <string.h>

#include "../../core/buffers.h"
#include "../../payload/unpack_window.h"
#include "../../core/held_locks.h"
#include "../../launcher/child.h"

template <typename Buffer>
static void clear(Buffer& buffer) {
  memset(buffer, 0, sizeof buffer);
}

// The run's static buffers are zero at a process's start, and the heap
// copies of the known-directory list are the process's own.
static void resetRunState() {
  clear(targetDirectory);
  clear(entryName);
  clear(entryPath);
  clear(childExecutable);
  clear(writeBuffer);
  clear(launcherDirectory);
  clear(modulePath);
  clear(commandLine);
  clear(launcherPath);
  for (int i = 0; i < knownDirectoryCount; i++) free(knownDirectories[i]);
  clear(knownDirectories);
  clear(knownDirectoryLengths);
  knownDirectoryCount = 0;
  streamBytesRead = 0;
  checkedBytesAhead = 0;
}

void LauncherTest::SetUp() {
  releaseHeldLocks();  // an extraction lock an earlier test took in this process
  native::resetSystem();
  resetRunState();
  resetConstants();
}

std::thread launchChildOnAThread(std::atomic<bool>& returned) {
  registerConsoleHandler();
  return std::thread([&returned] {
    launchChild();
    returned = true;
  });
}
