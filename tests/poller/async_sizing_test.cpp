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
  bool narrows = false;  // the narrowing's time is now that of this request's end
};

constexpr uint64_t kSent = 10000000;  // the request went out at 10 s

// A request of `count` OIDs sent at kSent, which ended `took` microseconds later.
SizingInput after(SizingEvent event, uint64_t took, size_t count) {
  return SizingInput{event, kSent, kSent + took, count};
}

// An agent last narrowed at `at` microseconds.
AgentSizing narrowed_at(AgentSizing s, uint64_t at) {
  s.narrowed = 1;
  s.narrowed_us = at;
  return s;
}

constexpr SizingEvent kAnswer = SizingEvent::kAnswer;
constexpr SizingEvent kTimeout = SizingEvent::kTimeout;
constexpr SizingEvent kTooBig = SizingEvent::kTooBig;
constexpr SizingEvent kError = SizingEvent::kError;

// Usual 20 ms: quick up to 42 ms (2 x + 2 ms), late above 82 ms (4 x + 2 ms).
const SizingCase kCases[] = {
    {"first answer sets the usual time and widens", sized(8, 32, 0), after(kAnswer, 21000, 32),
     9, 36, 0, 21000},
    {"quick answer widens both", sized(8, 32, 20000), after(kAnswer, 25000, 32), 9, 36, 0,
     20156},
    {"quicker answer lowers the usual time", sized(8, 32, 20000), after(kAnswer, 19000, 32), 9,
     36, 0, 19000},
    {"the edge of quick still widens", sized(8, 32, 20000), after(kAnswer, 42000, 32), 9, 36, 0,
     20687},
    {"slower answer holds both", sized(8, 32, 20000), after(kAnswer, 60000, 32), 8, 32, 0,
     21250},
    {"the edge of late still holds", sized(8, 32, 20000), after(kAnswer, 82000, 32), 8, 32, 0,
     21937},
    {"late answer (a try sent again) halves the window", sized(8, 32, 20000),
     after(kAnswer, 1020000, 32), 4, 32, 0, 20000, true},
    {"late answer to a request sent before the last narrowing: no more",
     narrowed_at(sized(4, 32, 20000), kSent + 1), after(kAnswer, 1020000, 32), 4, 32, 0, 20000},
    {"late answer to a request sent after it narrows again",
     narrowed_at(sized(4, 32, 20000), kSent), after(kAnswer, 1020000, 32), 2, 32, 0, 20000, true},
    {"loopback: the slack keeps small jitter quick", sized(8, 32, 100), after(kAnswer, 2200, 32),
     9, 36, 0, 165},
    {"loopback: an agent that queues halves the window", sized(30, 128, 100),
     after(kAnswer, 5000, 128), 15, 128, 0, 100, true},
    {"at the bounds it stays", sized(32, 128, 20000), after(kAnswer, 20000, 128), 32, 128, 0,
     20000},
    {"near the bound it stops at it", sized(31, 120, 20000), after(kAnswer, 20000, 120), 32, 128,
     0, 20000},
    {"small OIDs grow by one", sized(1, 1, 20000), after(kAnswer, 20000, 1), 2, 2, 0, 20000},
    {"timeout halves both", sized(8, 32, 20000), after(kTimeout, 1000000, 32), 4, 16, 0, 20000, true},
    {"timeout at one stays at one", sized(1, 1, 20000), after(kTimeout, 1000000, 1), 1, 1, 0,
     20000, true},
    {"timeout of a request sent before the last narrowing: no more",
     narrowed_at(sized(4, 16, 20000), kSent + 1), after(kTimeout, 1000000, 16), 4, 16, 0, 20000},
    {"tooBig caps OIDs at half the request", sized(8, 100, 20000), after(kTooBig, 20000, 100), 8,
     50, 50, 20000},
    {"tooBig of a smaller request than the size", sized(8, 100, 20000),
     after(kTooBig, 20000, 40), 8, 20, 20, 20000},
    {"tooBig never raises an earlier cap", sized(8, 10, 20000, 10), after(kTooBig, 20000, 40), 8,
     10, 10, 20000},
    {"tooBig of one OID", sized(8, 1, 20000), after(kTooBig, 20000, 1), 8, 1, 1, 20000},
    {"tooBig caps even just after a narrowing", narrowed_at(sized(8, 100, 20000), kSent + 1),
     after(kTooBig, 20000, 100), 8, 50, 50, 20000},
    {"the cap holds growth", sized(8, 50, 20000, 50), after(kAnswer, 20000, 50), 9, 50, 50,
     20000},
    {"error narrows both by a quarter", sized(8, 32, 20000), after(kError, 20000, 32), 6, 24, 0,
     20000, true},
    {"error at one stays at one", sized(1, 1, 20000), after(kError, 20000, 1), 1, 1, 0, 20000, true},
};

TEST(AsyncSizing, NextSizeFromWhatTheRequestDid) {
  const SizingBounds b = sizing_bounds(32, 8);
  for (const SizingCase& c : kCases) {
    const AgentSizing s = next_sizing(c.now, c.what, b);
    EXPECT_EQ(s.window, c.window) << c.name;
    EXPECT_EQ(s.oids, c.oids) << c.name;
    EXPECT_EQ(s.oids_cap, c.cap) << c.name;
    EXPECT_EQ(s.usual_us, c.usual_us) << c.name;
    EXPECT_EQ(s.narrowed_us, c.narrows ? c.what.now_us : c.now.narrowed_us) << c.name;
    EXPECT_EQ(s.narrowed, c.narrows ? 1 : c.now.narrowed) << c.name;
  }
}

// Quick answers take an agent from the start to the bounds within some round
// trips' worth of answers, and a run of time-outs, one round trip after
// another, back to one.
TEST(AsyncSizing, GrowsToTheBoundsAndFallsBack) {
  const SizingBounds b = sizing_bounds(32, 8);
  AgentSizing s = sizing_start(32, 8);
  int answers = 0;
  while ((s.window < b.max_window || s.oids < b.max_oids) && answers < 1000) {
    s = next_sizing(s, after(kAnswer, 20000, s.oids), b);
    ++answers;
  }
  EXPECT_EQ(s.window, b.max_window);
  EXPECT_EQ(s.oids, b.max_oids);
  EXPECT_EQ(answers, 24) << "one more in flight per answer";
  // Time-outs of requests each sent after the last narrowing.
  for (uint64_t k = 0; k < 8; ++k) {
    s = next_sizing(s, SizingInput{kTimeout, kSent + 2000000 * k, kSent + 2000000 * k + 1000000,
                                   s.oids},
                    b);
  }
  EXPECT_EQ(s.window, 1u);
  EXPECT_EQ(s.oids, 1u);
}

}  // namespace
