/*
 * Keeps the paths of unfinished files in a static table of 16 slots, where an empty first byte
 * marks a free one, so cleaning up needs no allocation.
 */
#include "cleanup.h"

#include <string.h>

#include "../platform/platform.h"

static const int pathCapacity = 4096;
static const int fileCapacity = 16;

static char files[fileCapacity][pathCapacity];

static bool copyPath(char* buffer, const char* path) {
  size_t length = strlen(path);
  // An empty path would leave its slot looking free; the longest that fits is 4095 bytes plus the
  // terminator.
  if (length == 0 || length >= (size_t)pathCapacity) return false;
  memcpy(buffer, path, length + 1);
  return true;
}

bool rememberTemporaryFile(const char* path) {
  for (int i = 0; i < fileCapacity; i++) {
    if (files[i][0] == 0) return copyPath(files[i], path);
  }
  return false;
}

void forgetTemporaryFile(const char* path) {
  for (int i = 0; i < fileCapacity; i++) {
    if (strcmp(files[i], path) == 0) files[i][0] = 0;
  }
}

void removeTemporaries() {
  for (int i = 0; i < fileCapacity; i++) {
    if (files[i][0] != 0) removeFileNow(files[i]);
    files[i][0] = 0;
  }
}

void installSignalCleanup() { installInterruptCleanup(removeTemporaries); }

void blockCleanupSignals(bool block) { blockInterrupts(block); }
