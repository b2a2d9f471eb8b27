// Tests of the record of SNMPv3 refusals: one line per agent and round.
#include "poller/v3_refusal.h"

#include <gtest/gtest.h>

namespace {

TEST(RefusalFirst, OncePerAgentAndRound) {
  const struct {
    const char* agent;
    int round;
    int first;
  } steps[] = {
      {"a:161 v3:x", 0, 1}, {"a:161 v3:x", 0, 0}, {"a:161 v3:y", 0, 1}, {"b:161 v3:x", 0, 1},
      {"a:161 v3:x", 0, 0}, {"a:161 v3:x", 1, 1}, {"a:161 v3:x", 1, 0}, {"b:161 v3:x", 1, 1},
      {"b:161 v3:x", 2, 1}, {"b:161 v3:x", 2, 0},
  };
  RefusalLog log;
  for (const auto& s : steps) {
    EXPECT_EQ(refusal_first(&log, s.agent, s.round), s.first) << s.agent << " " << s.round;
  }
}

TEST(SilenceVerdict, JudgedOncePerAgentAndRound) {
  const struct {
    const char* agent;
    int round;
    int judged;  // recorded after the look-up, or -1 for none
    int seen;    // what the look-up gives
  } steps[] = {
      {"a:161 v3:p", 0, -1, -1}, {"a:161 v3:p", 0, 1, -1}, {"a:161 v3:p", 0, -1, 1},
      {"b:161 v3:p", 0, 0, -1},  {"b:161 v3:p", 0, -1, 0}, {"a:161 v3:q", 0, -1, -1},
      {"a:161 v3:p", 1, -1, -1}, {"b:161 v3:p", 1, 1, -1}, {"b:161 v3:p", 1, -1, 1},
      {"a:161 v3:p", 1, -1, -1},
  };
  SilenceLog log;
  for (const auto& s : steps) {
    EXPECT_EQ(silence_verdict(&log, s.agent, s.round), s.seen) << s.agent << " " << s.round;
    if (s.judged >= 0) silence_judged(&log, s.agent, s.round, s.judged);
  }
}

}  // namespace
