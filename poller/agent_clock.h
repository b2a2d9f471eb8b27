// Agent clocks (Reset_Check yes): each agent's sysUpTime and each interface's
// ifCounterDiscontinuityTime as read round by round, shared by both engines.
//
// Design: one process-wide table, keyed by agent ("host:port community"), holds
// for each agent its latest reading and the one known before it, each tagged
// with its round (PollStats::round), and the same for each interface of it
// (by ifIndex). The first reading of a round is kept, a later one of the same
// round ignored, so that every target of a round is judged against the same
// two readings. A target is judged (judge_reset) against the agent's reading
// of its round and the reading before; a round whose uptime could not be read
// judges no restart, and the next reading is compared with the last one known,
// over the wall time between them. A target whose own previous reading is
// older than the agent's reading before (it missed rounds the agent answered)
// is judged over the agent's last interval only. An agent or interface no
// longer polled keeps its entry (some 50 bytes) until the process ends.
//
// Locks: the table's mutex (agent_clock.cpp) is taken alone, inside each call;
// the workers of the default engine call concurrently, the asynchronous engine
// from its one thread.
#pragma once

#include <cstdint>
#include <string>

#include "poller/reset_check.h"

// The key of an agent: its peer ("host:port") and community.
std::string agent_clock_key(const char* peer, const char* community);

// Records the agent's sysUpTime `uptime` of `round` (not known: nothing recorded).
void clock_note_uptime(const std::string& agent, int32_t round, const TicksReading& uptime);

// Records interface `ifindex`'s ifCounterDiscontinuityTime `disc` of `round`.
void clock_note_discontinuity(const std::string& agent, uint32_t ifindex, int32_t round,
                              const TicksReading& disc);

// 1 when the agent's sysUpTime of `round` is recorded.
int clock_uptime_known(const std::string& agent, int32_t round);

// The cause for which a counter of interface `ifindex` (0: none) of the agent,
// read in `round`, that went down is reset (judge_reset); `saved` 1 when its
// previous reading is the state file's (kFirstReadingSaved).
int clock_reset_cause(const std::string& agent, uint32_t ifindex, int32_t round, int saved);

// The wall time (unix seconds) the state file whose readings were taken at the
// start was written at; set once by the state store before any thread polls.
void clock_saved_at(int64_t written);
