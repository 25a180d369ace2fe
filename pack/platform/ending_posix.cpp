// The calls that end the packer's process: an interruption and a closed
// pipe. Kept apart from the rest of the platform, so that what links the
// rooms' code alone (a fuzz target) links no way to end the process.
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"

static void (*interruptCleanup)() = nullptr;

static void handleSignal(int signalNumber) {
  interruptCleanup();
  // Dies of the same signal, so the caller sees how the pack ended.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void installInterruptCleanup(void (*cleanup)()) {
  interruptCleanup = cleanup;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handleSignal;
  sigfillset(&action.sa_mask);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGHUP, &action, NULL);
  // A closed pipe ends the run too, with the temporaries removed first; also
  // when the parent left SIGPIPE ignored.
  sigaction(SIGPIPE, &action, NULL);
  // A write past the file size limit (ulimit -f) then fails with EFBIG and
  // fails the run as any failed write does, instead of killing the process
  // with its temporaries left behind.
  signal(SIGXFSZ, SIG_IGN);
}

void endByBrokenPipe() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &set, NULL);
  raise(SIGPIPE);
  _exit(2);
}
