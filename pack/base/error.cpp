#include "error.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../platform/platform.h"
#include "standard.h"

static const int pathCapacity = 4096;
static const int fileCapacity = 16;

static char files[fileCapacity][pathCapacity];

static bool copyPath(char* buffer, const char* path) {
  size_t length = strlen(path);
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

static void (*failureHook)(const std::vector<std::string>& problems) = nullptr;

void setFailureHook(void (*hook)(const std::vector<std::string>& problems)) { failureHook = hook; }

static void tellHook(const std::vector<std::string>& problems) {
  void (*hook)(const std::vector<std::string>&) = failureHook;
  failureHook = nullptr;  // a failure inside the hook ends the run plainly
  if (hook != nullptr) hook(problems);
}

static void printLine(const char* kind, const std::string& message) {
  fflush(stdout);
  if (fprintf(stderr, "quarlo-pack: %s: %s\n", kind, message.c_str()) < 0) failStandardStream(stderr);
}

void failInput(const std::string& message) {
  removeTemporaries();
  tellHook({message});
  printLine("error", message);
  exit(1);
}

void failSystem(const std::string& message) {
  removeTemporaries();
  tellHook({message});
  printLine("error", message);
  exit(2);
}

void failErrno(const std::string& message) {
  int code = errno;
  failSystem(message + ": " + strerror(code));
}

static std::vector<std::string> warningsGiven;

void warn(const std::string& message) {
  warningsGiven.push_back(message);
  printLine("warning", message);
}

const std::vector<std::string>& warningsSoFar() { return warningsGiven; }

void failOnProblems(const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  removeTemporaries();
  tellHook(problems);
  for (const std::string& problem : problems) printLine("error", problem);
  if (problems.size() > 1) printLine("error", std::to_string(problems.size()) + " problems; nothing was written");
  exit(1);
}
