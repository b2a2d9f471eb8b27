// Tests of the signal thread's verbosity steps.
#include "poller/signal_thread.h"

#include <gtest/gtest.h>

namespace {

// Checks that one step moves the level by one either way, and that a step down from 0 stays there
// instead of wrapping the unsigned level.
TEST(SignalVerbosityStep, UpAndDownWithAFloorOfZero) {
  const struct {
    unsigned level;
    int up;
    unsigned expected;
  } cases[] = {{0, 1, 1}, {1, 1, 2}, {3, 0, 2}, {1, 0, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << (c.up ? " up" : " down"));
    EXPECT_EQ(signal_verbosity_step(c.level, c.up), c.expected);
  }
}

}  // namespace
