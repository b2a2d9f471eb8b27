// Tests of the reset check: an agent's restart told from its sysUpTime and the wall
// time (across the 497-day wrap), discontinuities, the cause judged, the counter columns.
#include "poller/reset_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs tables of named cases through the reset check, each pairing constructed inputs with the
// answer wanted and failing under its own name. `at` builds a reading from a tick count and an
// offset to kT0, so a case sets both clocks itself and nothing depends on the real time. The first
// two tests take the restart and younger-than-the-file rules alone, the third puts such readings
// together as ResetFacts and checks the cause, and the last two cover the recognised OIDs and the
// comparison of raw values by type.
constexpr uint64_t k2p32 = 1ULL << 32;
constexpr int64_t kT0 = 1766000000000;  // a wall time in ms
constexpr int64_t kMinute = 60000;
constexpr int64_t kDay = 86400000;

// sysUpTime `ticks` read `ms` after kT0.
TicksReading at(uint64_t ticks, int64_t ms) {
  // The parameter is 64 bits wide so that callers can write k2p32 - 100; the cast brings it to the
  // 32 bits of a sysUpTime.
  return TicksReading{1, static_cast<uint32_t>(ticks), kT0 + ms};
}
constexpr TicksReading kUnknown{};

// A fall of the uptime alone does not prove a restart, because the counter wraps. From k2p32 -
// 100, five minutes add 30000 ticks and the uptime due is 29900: reading 29900 means it kept
// running, reading 500 means it restarted. At k2p32 - 120000 the wrap is still 20 minutes off, so
// a fall within 5 minutes is a restart.
TEST(AgentRestarted, UptimeAgainstTheWallTime) {
  struct Case {
    const char* name;
    TicksReading before, now;
    int restarted;
  };
  const uint64_t up = 3000000;  // 8 h 20 min
  // A running agent gains 100 ticks per second, so 30000 are due after 5 minutes. The slack is
  // then 2 s + 3 s = 5 s: 29600 ticks are 4 s short and pass, 29400 are 6 s short and do not. Over
  // 3 days (259200 s) the slack is 2594 s, which covers 0.5 % (1296 s) but not 2 % (5184 s).
  const Case cases[] = {
      {"kept running, 5 min", at(up, 0), at(up + 30000, 5 * kMinute), 0},
      {"kept running, answer 1.5 s late", at(up, 0), at(up + 30000 - 150, 5 * kMinute), 0},
      {"kept running, uptime 1 s ahead", at(up, 0), at(up + 30100, 5 * kMinute), 0},
      {"uptime far ahead (poller clock set back): no restart", at(up, 0),
       at(up + 900000, 5 * kMinute), 0},
      {"restarted 1 min ago", at(up, 0), at(6000, 5 * kMinute), 1},
      {"uptime went back a little", at(up, 0), at(up - 1000, 5 * kMinute), 1},
      {"restarted long before, the poller down 2 h", at(up, 0), at(3600 * 100, 120 * kMinute), 1},
      {"uptime behind by 4 s over 5 min: the slack (2 s + 1 %)", at(up, 0),
       at(up + 29600, 5 * kMinute), 0},
      {"uptime behind by 6 s over 5 min: restarted", at(up, 0), at(up + 29400, 5 * kMinute), 1},
      {"uptime behind by 2 % over 3 days: restarted", at(up, 0),
       at(up + 3 * 8640000 - 3 * 8640000 / 50, 3 * kDay), 1},
      {"uptime behind by 0.5 % over 3 days: the slack", at(up, 0),
       at(up + 3 * 8640000 - 3 * 8640000 / 200, 3 * kDay), 0},
      // sysUpTime wraps at 2^32 ticks, after 497 days.
      {"wrapped while running", at(k2p32 - 100, 0), at(29900, 5 * kMinute), 0},
      {"restarted just after its wrap was due", at(k2p32 - 100, 0), at(500, 5 * kMinute), 1},
      {"up 300 days, restarted 1 min ago", at(2592000000ULL, 0), at(6000, 5 * kMinute), 1},
      {"up 496 days, restarted: no wrap was due", at(k2p32 - 30000 * 4, 0), at(6000, 5 * kMinute),
       1},
      {"wrapped across a 2-day gap", at(k2p32 - 8640000, 0), at(8640000, 2 * kDay), 0},
      {"restarted across a 2-day gap with a wrap due", at(k2p32 - 8640000, 0),
       at(4320000, 2 * kDay), 1},
      {"poller clock went back, uptime fell", at(up, 0), at(100, -kMinute), 1},
      {"poller clock went back, uptime went on", at(up, 0), at(up + 100, -kMinute), 0},
      {"nothing before", kUnknown, at(100, 0), 0},
      {"nothing now", at(up, 0), kUnknown, 0},
  };
  // When the wall clock went back there is no elapsed time to measure against, and the direction
  // of the uptime decides: 100 after 3000000 is a restart, 3000100 is not.
  for (const Case& c : cases) {
    EXPECT_EQ(agent_restarted(c.before, c.now), c.restarted) << c.name;
  }
}

// The first round after a start with a state file: the uptime against the
// file's age; a discontinuity against it too.
TEST(AgentStartedSince, UptimeShorterThanTheFilesAge) {
  struct Case {
    const char* name;
    TicksReading now;
    int64_t since;  // ms after kT0
    int started;
  };
  // The uptime in seconds is held against the file's age of 600 s. 59900 ticks are 599 s, 1 s
  // short and within the slack; 59000 are 590 s, and the agent counts as started since. An unread
  // uptime proves nothing and gives 0.
  const Case cases[] = {
      {"up a day, file 10 min old", at(8640000, 0), -10 * kMinute, 0},
      {"up 1 min, file 10 min old", at(6000, 0), -10 * kMinute, 1},
      {"up 9 min 59 s, file 10 min old: the slack", at(59900, 0), -10 * kMinute, 0},
      {"up 9 min 50 s, file 10 min old", at(59000, 0), -10 * kMinute, 1},
      {"up 500 days (wrapped to 3 days), file 10 min old", at(3 * 8640000, 0), -10 * kMinute, 0},
      {"not read", kUnknown, -10 * kMinute, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(agent_started_since(c.now, kT0 + c.since), c.started) << c.name;
  }
  struct DiscCase {
    const char* name;
    TicksReading uptime, disc;
    int since;
  };
  // A stamp is the uptime at which the discontinuity happened, so its age is uptime minus stamp in
  // 32-bit arithmetic. 360000 ticks are an hour, older than the file; 6000 are a minute, younger.
  // Across the wrap, 1000 - (2^32 - 5000) is again 6000. A stamp of 0 means none happened.
  const DiscCase disc_cases[] = {
      {"none since the start (0)", at(8640000, 0), at(0, 0), 0},
      {"an hour ago, file 10 min old", at(8640000, 0), at(8640000 - 360000, 0), 0},
      {"1 min ago, file 10 min old", at(8640000, 0), at(8640000 - 6000, 0), 1},
      {"1 min ago across the uptime's wrap", at(1000, 0), at(k2p32 - 5000, 0), 1},
      {"no uptime", kUnknown, at(100, 0), 0},
  };
  for (const DiscCase& c : disc_cases) {
    EXPECT_EQ(discontinuity_since(c.uptime, c.disc, kT0 - 10 * kMinute), c.since) << c.name;
  }
}

TEST(JudgeReset, CauseOfACounterThatWentDown) {
  struct Case {
    const char* name;
    // Filled in the order uptime before, uptime now, stamp before, stamp now, and the saved file's
    // time in ms, where 0 means that the earlier count is not from a file.
    ResetFacts facts;
    int cause;
  };
  // up1 is 30000 ticks and 5 minutes after up0, one unbroken run, while `rebooted` has been up for
  // only a minute at the same wall time.
  const TicksReading up0 = at(3000000, 0), up1 = at(3030000, 5 * kMinute);
  const TicksReading rebooted = at(6000, 5 * kMinute);
  // disc1 lies 10000 ticks before up1, so it is 100 s old there; against the saved time, 15
  // minutes before up1, it is the younger one.
  const TicksReading disc0 = at(1000, 0), disc1 = at(3020000, 5 * kMinute);
  const int64_t saved = kT0 - 10 * kMinute;
  // A restart outranks a moved stamp when both are seen. A stamp read for the first time has
  // nothing to be compared with and gives no cause, unless a saved time is there to judge its age.
  const Case cases[] = {
      {"agent up, stamps unchanged", {up0, up1, disc0, at(1000, 5 * kMinute), 0}, kResetNone},
      {"agent up, no stamps", {up0, up1, kUnknown, kUnknown, 0}, kResetNone},
      {"agent restarted", {up0, rebooted, kUnknown, kUnknown, 0}, kResetRestart},
      {"restarted and a stamp moved: the restart", {up0, rebooted, disc0, disc1, 0}, kResetRestart},
      {"discontinuity moved", {up0, up1, disc0, disc1, 0}, kResetDiscontinuity},
      {"discontinuity moved, uptime not read",
       {up0, kUnknown, disc0, disc1, 0},
       kResetDiscontinuity},
      {"discontinuity first read", {up0, up1, kUnknown, disc1, 0}, kResetNone},
      {"uptime not read this round", {up1, kUnknown, kUnknown, kUnknown, 0}, kResetNone},
      {"saved: agent up longer than the file", {kUnknown, up1, kUnknown, disc0, saved}, kResetNone},
      {"saved: agent younger than the file",
       {up0, rebooted, kUnknown, kUnknown, saved},
       kResetRestart},
      {"saved: discontinuity younger than the file",
       {kUnknown, up1, kUnknown, disc1, saved},
       kResetDiscontinuity},
      {"saved: the readings of before are not used",
       {up0, up1, disc0, disc1, saved},
       kResetDiscontinuity},
      {"saved: nothing read", {kUnknown, kUnknown, kUnknown, kUnknown, saved}, kResetNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_reset(c.facts), c.cause) << c.name;
  }
  EXPECT_STREQ(reset_cause_text(kResetRestart), "agent restarted");
  EXPECT_STREQ(reset_cause_text(kResetDiscontinuity), "counter discontinuity");
}

TEST(CounterColumnIfindex, CounterColumnsOfIfTableAndIfXTable) {
  struct Case {
    const char* name;
    std::vector<unsigned long> oid;
    uint32_t ifindex;
  };
  // The index must be the one arc after the column: 11 arcs in all for ifTable, 12 for ifXTable,
  // whose prefix is one longer. 0 is the answer for no match, which is why ifIndex 0 cannot count
  // as an interface.
  const Case cases[] = {
      {"ifInOctets.3", {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 3}, 3},
      {"ifOutErrors.7", {1, 3, 6, 1, 2, 1, 2, 2, 1, 20, 7}, 7},
      {"ifOutQLen (a gauge)", {1, 3, 6, 1, 2, 1, 2, 2, 1, 21, 7}, 0},
      {"ifSpeed", {1, 3, 6, 1, 2, 1, 2, 2, 1, 5, 7}, 0},
      {"ifHCInOctets.1001", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6, 1001}, 1001},
      {"ifInMulticastPkts.2", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 2, 2}, 2},
      {"ifHCOutBroadcastPkts.2", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 13, 2}, 2},
      {"ifHighSpeed", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 15, 2}, 0},
      {"a longer instance", {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 3, 1}, 0},
      {"the column alone", {1, 3, 6, 1, 2, 1, 2, 2, 1, 10}, 0},
      {"ifIndex 0", {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 0}, 0},
      {"another table", {1, 3, 6, 1, 4, 1, 9, 2, 2, 1, 10, 3}, 0},
      {"sysUpTime.0", {1, 3, 6, 1, 2, 1, 1, 3, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counter_column_ifindex(c.oid.data(), c.oid.size()), c.ifindex) << c.name;
  }
  // The caller provides the buffer, and discontinuity_oid fills all kDiscontinuityOidLen arcs: the
  // column, 19, comes last but one and the ifIndex last.
  unsigned long disc[kDiscontinuityOidLen];
  discontinuity_oid(42, disc);
  EXPECT_EQ(discontinuity_ifindex(disc, kDiscontinuityOidLen), 42u);
  EXPECT_EQ(disc[kDiscontinuityOidLen - 2], 19u);
  EXPECT_EQ(is_sys_uptime(kSysUpTimeOid, kSysUpTimeOidLen), 1);
  EXPECT_EQ(is_sys_uptime(disc, kDiscontinuityOidLen), 0);
}

TEST(CounterMayBeBelow, ByType) {
  const SnmpValue c32{kAsnCounter32, 5, 0, 0, nullptr, 0};
  // High word 1 and low word 5 make 2^32 + 5. Against 6 the answer must be 0; comparing the low
  // word alone would find 5 below 6.
  const SnmpValue c64{kAsnCounter64, 0, 1, 5, nullptr, 0};
  const SnmpValue opaque{kAsnOpaque, 0, 0, 0, nullptr, 0};
  EXPECT_EQ(counter_may_be_below(c32, 6), 1);
  // Below is strict: an equal count has not gone down.
  EXPECT_EQ(counter_may_be_below(c32, 5), 0);
  EXPECT_EQ(counter_may_be_below(c64, k2p32 + 6), 1);
  EXPECT_EQ(counter_may_be_below(c64, 6), 0);
  EXPECT_EQ(counter_may_be_below(opaque, 0), 1);  // read only where the evaluation reads it
  const SnmpValue ticks{kAsnTimeTicks, 12345, 0, 0, nullptr, 0};
  EXPECT_EQ(ticks_of(ticks, kT0).ticks, 12345u);
  EXPECT_EQ(ticks_of(ticks, kT0).known, 1);
  // The type decides, not the number: a Counter32 is never taken for an uptime, although it holds
  // a value.
  EXPECT_EQ(ticks_of(c32, kT0).known, 0);
}

}  // namespace
