/*
 * Keeps a fixed table of temporary file paths and unlinks the files it still names, on request or
 * when SIGINT, SIGTERM or SIGHUP arrives. The table is static storage, so the handler allocates
 * nothing.
 */
#include "cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

static const int pathCapacity = 4096;
static const int fileCapacity = 16;

static char files[fileCapacity][pathCapacity];

static bool copyPath(char* buffer, const char* path) {
  size_t length = strlen(path);
  // An empty path is refused because an empty first byte is what marks a slot as free.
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
    if (files[i][0] != 0) unlink(files[i]);
    files[i][0] = 0;
  }
}

static void handleSignal(int signalNumber) {
  removeTemporaries();
  // Dies of the same signal, so the caller sees how the pack ended.
  signal(signalNumber, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one stays pending and ends the
  // process once the handler returns.
  raise(signalNumber);
}

void installSignalCleanup() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handleSignal;
  sigfillset(&action.sa_mask);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGHUP, &action, NULL);
}

void blockCleanupSignals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, NULL);
}
