// The base of every launcher unit test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support.h"

// The launcher's process-wide state, the build constants and the native
// system start each test as a new process finds them, so that the tests pass
// in one process and in any order, as well as one per process.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// Registers the console handler and runs launchChild on a thread of its own,
// as the main thread runs it while the system runs the handler on another;
// `returned` becomes true if launchChild comes back.
std::thread launchChildOnAThread(std::atomic<bool>& returned);
