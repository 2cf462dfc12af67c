#include <gtest/gtest.h>

#include "support/process.h"

using namespace testing_support;

// The binary runs and ends on its own.
TEST(Binary, RunsAndEnds) {
  RunResult r = RunProgram({DOWNLOADER_BIN, "/GetInfo"});
  EXPECT_FALSE(r.timedOut);
}
