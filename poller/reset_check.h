// Reset check (Reset_Check yes): the pure decisions that tell a counter reset by an
// agent's restart or an interface's counter discontinuity from a counter wrap.
//
// An agent's sysUpTime.0 (TimeTicks, hundredths of a second, modulo 2^32: it
// wraps after 497 days) is read once per round, with the poller's wall time.
// Between two readings the agent kept running when its uptime moved on by the
// wall time elapsed, within kUptimeSlackTicks plus 1/kUptimeSlackDivisor of
// it, however many times it wrapped meanwhile; it restarted when its uptime
// is behind that. An uptime ahead of the wall time (the poller's clock was set
// back) is no restart. An interface's ifCounterDiscontinuityTime
// (.1.3.6.1.2.1.31.1.1.1.19.IFINDEX) that changed between two readings says
// its counters broke. After a start with the readings of a state file, no
// uptime of before is known: the agent restarted when its uptime is shorter
// than the time since the file was written, and an interface's counters broke
// when its discontinuity is younger than that.
#pragma once

#include <cstddef>
#include <cstdint>

#include "poller/evaluate_sample.h"

// Ticks of sysUpTime per second, the modulus of its wrap, and the slack of the
// comparison with the wall time (2 s, and 1 % of the time elapsed).
constexpr int64_t kTicksPerSecond = 100;
constexpr uint64_t kUptimeModulus = 1ULL << 32;
constexpr int64_t kUptimeSlackTicks = 200;
constexpr int64_t kUptimeSlackDivisor = 100;

// sysUpTime.0, and the column of ifCounterDiscontinuityTime (its instance is the ifIndex).
constexpr unsigned long kSysUpTimeOid[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr size_t kSysUpTimeOidLen = sizeof kSysUpTimeOid / sizeof kSysUpTimeOid[0];
constexpr unsigned long kDiscontinuityColumn[] = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 19};
constexpr size_t kDiscontinuityColumnLen =
    sizeof kDiscontinuityColumn / sizeof kDiscontinuityColumn[0];
constexpr size_t kDiscontinuityOidLen = kDiscontinuityColumnLen + 1;

// Why a counter that went down is taken as reset (SampleInput::reset).
enum ResetCause : int {
  kResetNone = 0,           // it went down while the agent kept running: a wrap
  kResetRestart = 1,        // the agent restarted
  kResetDiscontinuity = 2,  // the interface's ifCounterDiscontinuityTime moved
};

// The message of a counter taken as reset: peer, oid, reading, last reading,
// reset_cause_text. The same in both engines.
constexpr const char* kCounterResetFormat =
    "*** Counter Reset (%s@%s) [poll: %llu][last: %llu] %s, read again as a first poll.\n";

// "agent restarted", "counter discontinuity", or "" for kResetNone.
const char* reset_cause_text(int cause);

// A TimeTicks value read with the poller's wall time (milliseconds since 1970).
struct TicksReading {
  int known = 0;  // 0: not read
  uint32_t ticks = 0;
  int64_t wall_ms = 0;
};

// 1 when the agent whose sysUpTime read `before`, then `now`, restarted in
// between (as the design note says); 0 when either is not known.
int agent_restarted(const TicksReading& before, const TicksReading& now);

// 1 when the agent whose sysUpTime read `now` was started after `since_ms`
// (wall time): its uptime is shorter than the time since; 0 when not known.
int agent_started_since(const TicksReading& now, int64_t since_ms);

// 1 when ifCounterDiscontinuityTime read `before`, then `now`, changed; 0 when
// either is not known.
int discontinuity_moved(const TicksReading& before, const TicksReading& now);

// 1 when the discontinuity `disc`, read with the agent's sysUpTime `uptime`,
// happened after `since_ms` (wall time); 0 when either is not known or `disc`
// is 0 (none since the agent started).
int discontinuity_since(const TicksReading& uptime, const TicksReading& disc, int64_t since_ms);

// What the check of one target's reading knows.
struct ResetFacts {
  TicksReading uptime_before;  // the agent's sysUpTime of its round before, if any
  TicksReading uptime_now;     // of this round
  TicksReading disc_before;    // the interface's ifCounterDiscontinuityTime, likewise
  TicksReading disc_now;
  // Non-zero: the previous reading is the state file's, written at this wall
  // time (ms); the readings of before are then not used.
  int64_t saved_ms = 0;
};

// The cause for which a counter of this target that went down is reset, or
// kResetNone: a restart before a discontinuity. Pure.
int judge_reset(const ResetFacts& facts);

// The ifIndex of `name` when it is a counter column of ifTable
// (.1.3.6.1.2.1.2.2.1.C.IFINDEX, C 10-20) or ifXTable
// (.1.3.6.1.2.1.31.1.1.1.C.IFINDEX, C 2-13), else 0.
uint32_t counter_column_ifindex(const unsigned long* name, size_t len);

// Writes ifCounterDiscontinuityTime.`ifindex` into `out` (kDiscontinuityOidLen sub-ids).
void discontinuity_oid(uint32_t ifindex, unsigned long* out);

// 1 when `name` is sysUpTime.0.
int is_sys_uptime(const unsigned long* name, size_t len);

// The ifIndex of `name` when it is an ifCounterDiscontinuityTime instance, else 0.
uint32_t discontinuity_ifindex(const unsigned long* name, size_t len);

// The value of a TimeTicks variable, read at `wall_ms`; not known for any other type.
TicksReading ticks_of(const SnmpValue& value, int64_t wall_ms);

// 1 when the counter `value` may stand below `last`: a Counter32 or
// Counter64 that does, or a value of another type (read as the evaluation
// reads it only there). Pure.
int counter_may_be_below(const SnmpValue& value, uint64_t last);
