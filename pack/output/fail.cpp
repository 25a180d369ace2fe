/*
 * Ends a run with an error line and an exit code, 1 for bad input and 2 for a failing environment,
 * and keeps the table of files to delete first. Each fatal path empties that table through
 * removeTemporaries before it prints and exits. The same function is handed to the interrupt
 * handler, so it touches only the static buffers. A slot whose first byte is 0 is free.
 */
#include "fail.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../platform/platform.h"

static const int pathCapacity = 4096;
static const int fileCapacity = 16;

static char files[fileCapacity][pathCapacity];

static bool copyPath(char* buffer, const char* path) {
  size_t length = strlen(path);
  // An empty path would look like a free slot. The longest accepted path has 4095 bytes, which
  // leaves one for the terminator.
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

static void printLine(const char* kind, const std::string& message) {
  fflush(stdout);
  fprintf(stderr, "quarlo-pack: %s: %s\n", kind, message.c_str());
}

void failInput(const std::string& message) {
  removeTemporaries();
  printLine("error", message);
  exit(1);
}

void failSystem(const std::string& message) {
  removeTemporaries();
  printLine("error", message);
  exit(2);
}

void failErrno(const std::string& message) {
  // Read first, since building the message and removing files can change errno.
  int code = errno;
  failSystem(message + ": " + strerror(code));
}

void warn(const std::string& message) { printLine("warning", message); }

void failOnProblems(const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  removeTemporaries();
  for (const std::string& problem : problems) printLine("error", problem);
  if (problems.size() > 1) printLine("error", std::to_string(problems.size()) + " problems; nothing was written");
  exit(1);
}
