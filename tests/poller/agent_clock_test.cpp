// Tests of the agent clocks: readings kept round by round (the first of a round
// wins, the one before moves on), and the cause a target of a round is judged with.
#include "poller/agent_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kT0 = 1766000000000;  // a wall time in ms
constexpr int64_t kRound = 300000;      // 5 minutes between rounds

TicksReading uptime(uint32_t ticks, int round) {
  return TicksReading{1, ticks, kT0 + round * kRound};
}

// One agent over five rounds: up, restarted in round 2 (its second reading of
// that round, a later one, is ignored), up in round 3, not read in round 4,
// up again in round 5 (judged against round 3's reading over 10 minutes).
TEST(AgentClock, RoundByRoundReadings) {
  const std::string a = agent_clock_key("10.0.0.1:161", "rounds");
  EXPECT_EQ(clock_reset_cause(a, 0, 1, 0), kResetNone);  // nothing known yet
  clock_note_uptime(a, 1, uptime(5000000, 1));
  EXPECT_EQ(clock_uptime_known(a, 1), 1);
  EXPECT_EQ(clock_uptime_known(a, 2), 0);
  EXPECT_EQ(clock_reset_cause(a, 0, 1, 0), kResetNone);
  clock_note_uptime(a, 2, uptime(1000, 2));
  clock_note_uptime(a, 2, uptime(5030000, 2));  // a later reading of the round: ignored
  EXPECT_EQ(clock_reset_cause(a, 0, 2, 0), kResetRestart);
  clock_note_uptime(a, 3, uptime(1000 + 30000, 3));
  EXPECT_EQ(clock_reset_cause(a, 0, 3, 0), kResetNone);
  EXPECT_EQ(clock_reset_cause(a, 0, 4, 0), kResetNone);  // not read in round 4
  clock_note_uptime(a, 5, uptime(1000 + 90000, 5));
  EXPECT_EQ(clock_reset_cause(a, 0, 5, 0), kResetNone);
  EXPECT_EQ(clock_reset_cause(agent_clock_key("10.0.0.1:161", "other"), 0, 5, 0), kResetNone);
}

// Interfaces of one agent: a moved discontinuity is the cause of its own
// interface only, for every target of the round.
TEST(AgentClock, DiscontinuityByInterface) {
  const std::string a = agent_clock_key("10.0.0.2:161", "interfaces");
  for (int round = 1; round <= 2; ++round) {
    clock_note_uptime(a, round, uptime(5000000 + round * 30000, round));
    clock_note_discontinuity(a, 3, round, uptime(round == 1 ? 100 : 5040000, round));
    clock_note_discontinuity(a, 4, round, uptime(100, round));
  }
  EXPECT_EQ(clock_reset_cause(a, 3, 2, 0), kResetDiscontinuity);
  EXPECT_EQ(clock_reset_cause(a, 3, 2, 0), kResetDiscontinuity);  // the interface's other target
  EXPECT_EQ(clock_reset_cause(a, 4, 2, 0), kResetNone);
  EXPECT_EQ(clock_reset_cause(a, 0, 2, 0), kResetNone);
  EXPECT_EQ(clock_reset_cause(a, 7, 2, 0), kResetNone);  // never read
}

}  // namespace
