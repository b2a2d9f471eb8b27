// Reset check: uptime against wall time, discontinuity stamps, the counter columns
// whose instance is an ifIndex, and the cause a counter that went down is reset for.
#include "poller/reset_check.h"

#include <cstring>

namespace {

constexpr unsigned long kIfEntry[] = {1, 3, 6, 1, 2, 1, 2, 2, 1};
constexpr unsigned long kIfXEntry[] = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1};
constexpr size_t kIfEntryLen = sizeof kIfEntry / sizeof kIfEntry[0];
constexpr size_t kIfXEntryLen = sizeof kIfXEntry / sizeof kIfXEntry[0];
constexpr int64_t kMsPerTick = 1000 / kTicksPerSecond;

int has_prefix(const unsigned long* name, size_t len, const unsigned long* prefix, size_t n) {
  return len >= n && memcmp(name, prefix, n * sizeof *name) == 0;
}

// The slack of a comparison over `elapsed` ticks.
int64_t slack_of(int64_t elapsed) { return kUptimeSlackTicks + elapsed / kUptimeSlackDivisor; }

// The instance of a column entry.column.IFINDEX, when the column is in [lo, hi].
uint32_t column_instance(const unsigned long* name, size_t len, const unsigned long* entry,
                         size_t n, unsigned long lo, unsigned long hi) {
  if (len != n + 2 || !has_prefix(name, len, entry, n)) return 0;
  if (name[n] < lo || name[n] > hi || name[n + 1] > UINT32_MAX) return 0;
  return static_cast<uint32_t>(name[n + 1]);
}

}  // namespace

const char* reset_cause_text(int cause) {
  switch (cause) {
    case kResetRestart:
      return "agent restarted";
    case kResetDiscontinuity:
      return "counter discontinuity";
    default:
      return "";
  }
}

int agent_restarted(const TicksReading& before, const TicksReading& now) {
  if (!before.known || !now.known) return 0;
  const int64_t elapsed_ms = now.wall_ms - before.wall_ms;
  if (elapsed_ms < 0) return now.ticks < before.ticks ? 1 : 0;  // the poller's clock went back
  const int64_t elapsed = elapsed_ms / kMsPerTick;
  const int64_t slack = slack_of(elapsed);
  // The uptime expected now, counted on past its wraps, and the reading
  // counted on by as many wraps as fit at most a slack above it.
  const uint64_t expected = before.ticks + static_cast<uint64_t>(elapsed);
  const uint64_t upper = expected + static_cast<uint64_t>(slack);
  if (now.ticks > upper) return 0;  // ahead of the wall time: no restart
  const uint64_t wraps = (upper - now.ticks) / kUptimeModulus;
  const uint64_t counted = now.ticks + wraps * kUptimeModulus;
  return counted + static_cast<uint64_t>(slack) < expected ? 1 : 0;
}

int agent_started_since(const TicksReading& now, int64_t since_ms) {
  if (!now.known) return 0;
  const int64_t elapsed = (now.wall_ms - since_ms) / kMsPerTick;
  return static_cast<int64_t>(now.ticks) + slack_of(elapsed) < elapsed ? 1 : 0;
}

int discontinuity_moved(const TicksReading& before, const TicksReading& now) {
  return before.known && now.known && before.ticks != now.ticks ? 1 : 0;
}

int discontinuity_since(const TicksReading& uptime, const TicksReading& disc, int64_t since_ms) {
  if (!uptime.known || !disc.known || disc.ticks == 0) return 0;
  const int64_t age = static_cast<uint32_t>(uptime.ticks - disc.ticks);  // modulo 2^32
  const int64_t elapsed = (uptime.wall_ms - since_ms) / kMsPerTick;
  return age + slack_of(elapsed) < elapsed ? 1 : 0;
}

int judge_reset(const ResetFacts& f) {
  if (f.saved_ms != 0) {
    if (agent_started_since(f.uptime_now, f.saved_ms)) return kResetRestart;
    if (discontinuity_since(f.uptime_now, f.disc_now, f.saved_ms)) return kResetDiscontinuity;
    return kResetNone;
  }
  if (agent_restarted(f.uptime_before, f.uptime_now)) return kResetRestart;
  if (discontinuity_moved(f.disc_before, f.disc_now)) return kResetDiscontinuity;
  return kResetNone;
}

uint32_t counter_column_ifindex(const unsigned long* name, size_t len) {
  const uint32_t in_if = column_instance(name, len, kIfEntry, kIfEntryLen, 10, 20);
  return in_if != 0 ? in_if : column_instance(name, len, kIfXEntry, kIfXEntryLen, 2, 13);
}

void discontinuity_oid(uint32_t ifindex, unsigned long* out) {
  memcpy(out, kDiscontinuityColumn, sizeof kDiscontinuityColumn);
  out[kDiscontinuityColumnLen] = ifindex;
}

int is_sys_uptime(const unsigned long* name, size_t len) {
  return len == kSysUpTimeOidLen && has_prefix(name, len, kSysUpTimeOid, kSysUpTimeOidLen) ? 1 : 0;
}

uint32_t discontinuity_ifindex(const unsigned long* name, size_t len) {
  return column_instance(name, len, kIfXEntry, kIfXEntryLen, 19, 19);
}

TicksReading ticks_of(const SnmpValue& value, int64_t wall_ms) {
  TicksReading r;
  if (value.type != kAsnTimeTicks) return r;
  r.known = 1;
  r.ticks = static_cast<uint32_t>(value.integer);
  r.wall_ms = wall_ms;
  return r;
}

int counter_may_be_below(const SnmpValue& value, uint64_t last) {
  if (value.type == kAsnCounter32) return static_cast<uint32_t>(value.integer) < last ? 1 : 0;
  if (value.type == kAsnCounter64) {
    return ((static_cast<uint64_t>(value.high) << 32) + value.low) < last ? 1 : 0;
  }
  return 1;
}
