// The base of every launcher unit test.
#pragma once

#include <gtest/gtest.h>

#include "support.h"

// The launcher's process-wide state, the build constants and the native
// system start each test as a new process finds them, so that the tests pass
// in one process and in any order, as well as one per process.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
};
