// Tests of the asynchronous engine's adaptive sizing: the next window and OIDs
// per request of an agent from what its last request did, within the bounds.
#include "poller/async_sizing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

AgentSizing sized(size_t window, size_t oids, uint32_t usual_us, size_t cap = 0) {
  AgentSizing s;
  s.window = window;
  s.oids = oids;
  s.usual_us = usual_us;
  s.oids_cap = cap;
  return s;
}

TEST(AsyncSizing, StartsAtTheSettingsAndBoundsAtTheLargerOfThemAndTheBuiltIns) {
  const AgentSizing s = sizing_start(32, 8);
  EXPECT_EQ(s.oids, 32u);
  EXPECT_EQ(s.window, 8u);
  EXPECT_EQ(s.usual_us, 0u);
  EXPECT_EQ(s.oids_cap, 0u);
  EXPECT_EQ(sizing_start(0, 0).oids, 1u) << "never below one";
  EXPECT_EQ(sizing_bounds(32, 8).max_oids, kSizingMaxOids);
  EXPECT_EQ(sizing_bounds(32, 8).max_window, kSizingMaxWindow);
  EXPECT_EQ(sizing_bounds(500, 200).max_oids, 500u) << "a wider start is its own bound";
  EXPECT_EQ(sizing_bounds(500, 200).max_window, 200u);
}

struct SizingCase {
  const char* name;
  AgentSizing now;
  SizingInput what;
  size_t window, oids, cap;
  uint32_t usual_us;
};

constexpr SizingEvent kAnswer = SizingEvent::kAnswer;
constexpr SizingEvent kTimeout = SizingEvent::kTimeout;
constexpr SizingEvent kTooBig = SizingEvent::kTooBig;
constexpr SizingEvent kError = SizingEvent::kError;

// Usual 20 ms: quick up to 32 ms (1.5 x + 2 ms), late above 82 ms (4 x + 2 ms).
const SizingCase kCases[] = {
    {"first answer sets the usual time and widens", sized(8, 32, 0), {kAnswer, 21000, 32},
     9, 36, 0, 21000},
    {"quick answer widens both", sized(8, 32, 20000), {kAnswer, 25000, 32}, 9, 36, 0, 20156},
    {"quicker answer lowers the usual time", sized(8, 32, 20000), {kAnswer, 19000, 32}, 9, 36,
     0, 19000},
    {"the edge of quick still widens", sized(8, 32, 20000), {kAnswer, 32000, 32}, 9, 36, 0,
     20375},
    {"slow answer narrows the window only", sized(8, 32, 20000), {kAnswer, 40000, 32}, 6, 32,
     0, 20625},
    {"slow answer at a window of two", sized(2, 32, 20000), {kAnswer, 40000, 32}, 1, 32, 0,
     20625},
    {"late answer (a try sent again) halves both", sized(8, 32, 20000),
     {kAnswer, 1020000, 32}, 4, 16, 0, 20000},
    {"loopback: the slack keeps small jitter quick", sized(8, 32, 100), {kAnswer, 2000, 32}, 9,
     36, 0, 159},
    {"loopback: a queueing agent halves", sized(40, 128, 100), {kAnswer, 5000, 128}, 20, 64,
     0, 100},
    {"at the bounds it stays", sized(64, 128, 20000), {kAnswer, 20000, 128}, 64, 128, 0, 20000},
    {"near the bound it stops at it", sized(63, 120, 20000), {kAnswer, 20000, 120}, 64, 128, 0,
     20000},
    {"small OIDs grow by one", sized(1, 1, 20000), {kAnswer, 20000, 1}, 2, 2, 0, 20000},
    {"timeout halves both", sized(8, 32, 20000), {kTimeout, 0, 32}, 4, 16, 0, 20000},
    {"timeout at one stays at one", sized(1, 1, 20000), {kTimeout, 0, 1}, 1, 1, 0, 20000},
    {"tooBig caps OIDs at half the request", sized(8, 100, 20000), {kTooBig, 20000, 100}, 8, 50,
     50, 20000},
    {"tooBig of a smaller request than the size", sized(8, 100, 20000), {kTooBig, 20000, 40}, 8,
     20, 20, 20000},
    {"tooBig never raises an earlier cap", sized(8, 10, 20000, 10), {kTooBig, 20000, 40}, 8, 10,
     10, 20000},
    {"tooBig of one OID", sized(8, 1, 20000), {kTooBig, 20000, 1}, 8, 1, 1, 20000},
    {"the cap holds growth", sized(8, 50, 20000, 50), {kAnswer, 20000, 50}, 9, 50, 50, 20000},
    {"error narrows both by a quarter", sized(8, 32, 20000), {kError, 20000, 32}, 6, 24, 0,
     20000},
    {"error at one stays at one", sized(1, 1, 20000), {kError, 20000, 1}, 1, 1, 0, 20000},
};

TEST(AsyncSizing, NextSizeFromWhatTheRequestDid) {
  const SizingBounds b = sizing_bounds(32, 8);
  for (const SizingCase& c : kCases) {
    const AgentSizing s = next_sizing(c.now, c.what, b);
    EXPECT_EQ(s.window, c.window) << c.name;
    EXPECT_EQ(s.oids, c.oids) << c.name;
    EXPECT_EQ(s.oids_cap, c.cap) << c.name;
    EXPECT_EQ(s.usual_us, c.usual_us) << c.name;
  }
}

// Quick answers take an agent from the start to the bounds within some round
// trips' worth of answers, and a run of time-outs back to one at once.
TEST(AsyncSizing, GrowsToTheBoundsAndFallsBack) {
  const SizingBounds b = sizing_bounds(32, 8);
  AgentSizing s = sizing_start(32, 8);
  int answers = 0;
  while ((s.window < b.max_window || s.oids < b.max_oids) && answers < 1000) {
    s = next_sizing(s, SizingInput{kAnswer, 20000, s.oids}, b);
    ++answers;
  }
  EXPECT_EQ(s.window, b.max_window);
  EXPECT_EQ(s.oids, b.max_oids);
  EXPECT_EQ(answers, 56) << "one more in flight per answer";
  for (int k = 0; k < 8; ++k) s = next_sizing(s, SizingInput{kTimeout, 0, s.oids}, b);
  EXPECT_EQ(s.window, 1u);
  EXPECT_EQ(s.oids, 1u);
}

}  // namespace
