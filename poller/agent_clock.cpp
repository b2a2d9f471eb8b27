// Agent clocks: the table of readings by agent and interface, and the facts of a
// target's check taken from it.
#include "poller/agent_clock.h"

#include <atomic>
#include <unordered_map>

#include "poller/mutex_lock.h"

namespace {

constexpr int32_t kNoRound = -1;

// A value read round by round: the latest and the one known before it.
struct RoundReadings {
  int32_t round = kNoRound;  // of `now`
  TicksReading before;
  TicksReading now;
};

struct AgentReadings {
  RoundReadings uptime;
  std::unordered_map<uint32_t, RoundReadings> interfaces;
};

struct ClockTable {
  Mutex mutex;
  std::unordered_map<std::string, AgentReadings> agents GUARDED_BY(mutex);
};

ClockTable& clock_table() {
  static ClockTable* table = new ClockTable;  // lives as long as the process, like its threads
  return *table;
}

std::atomic<int64_t> saved_written{0};

void clock_note(RoundReadings* r, int32_t round, const TicksReading& value) {
  if (!value.known || r->round == round) return;
  if (r->now.known) r->before = r->now;
  r->now = value;
  r->round = round;
}

// The readings of `round`: the one of that round (if any) and the one before it.
void clock_facts(const RoundReadings& r, int32_t round, TicksReading* before, TicksReading* now) {
  if (r.round == round) {
    *before = r.before;
    *now = r.now;
  } else {
    *before = r.now;
    *now = TicksReading{};
  }
}

}  // namespace

std::string agent_clock_key(const char* peer, const char* community) {
  std::string key = peer;
  key += ' ';
  key += community;
  return key;
}

void clock_note_uptime(const std::string& agent, int32_t round, const TicksReading& uptime) {
  if (!uptime.known) return;
  ClockTable& t = clock_table();
  MutexLock lock(&t.mutex);
  clock_note(&t.agents[agent].uptime, round, uptime);
}

void clock_note_discontinuity(const std::string& agent, uint32_t ifindex, int32_t round,
                              const TicksReading& disc) {
  if (!disc.known || ifindex == 0) return;
  ClockTable& t = clock_table();
  MutexLock lock(&t.mutex);
  clock_note(&t.agents[agent].interfaces[ifindex], round, disc);
}

int clock_uptime_known(const std::string& agent, int32_t round) {
  ClockTable& t = clock_table();
  MutexLock lock(&t.mutex);
  const auto it = t.agents.find(agent);
  return it != t.agents.end() && it->second.uptime.round == round ? 1 : 0;
}

int clock_reset_cause(const std::string& agent, uint32_t ifindex, int32_t round, int saved) {
  ResetFacts facts;
  if (saved) facts.saved_ms = saved_written.load(std::memory_order_relaxed) * 1000;
  {
    ClockTable& t = clock_table();
    MutexLock lock(&t.mutex);
    const auto it = t.agents.find(agent);
    if (it == t.agents.end()) return kResetNone;
    clock_facts(it->second.uptime, round, &facts.uptime_before, &facts.uptime_now);
    const auto in = it->second.interfaces.find(ifindex);
    if (ifindex != 0 && in != it->second.interfaces.end()) {
      clock_facts(in->second, round, &facts.disc_before, &facts.disc_now);
    }
  }
  return judge_reset(facts);
}

void clock_saved_at(int64_t written) { saved_written.store(written, std::memory_order_relaxed); }
