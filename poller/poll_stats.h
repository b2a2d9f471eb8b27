// Poll statistics: the cumulative counters of all rounds, the counts one poll
// adds to them, and the two-line report.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "poller/mutex_lock.h"

struct PollStats {
  Mutex mutex;                                // guards the worker counters
  uint64_t polls GUARDED_BY(mutex) = 0;       // responses without error status
  uint64_t db_inserts GUARDED_BY(mutex) = 0;  // rows inserted
  int32_t round = 0;                          // scheduler only
  int32_t wraps GUARDED_BY(mutex) = 0;
  int32_t no_resp GUARDED_BY(mutex) = 0;
  int32_t out_of_range GUARDED_BY(mutex) = 0;
  int32_t snmp_errs GUARDED_BY(mutex) = 0;
  int32_t slow = 0;      // scheduler only
  double poll_time = 0;  // scheduler only, seconds
};

// The counters a worker adds to PollStats after one poll.
struct PollCounts {
  int polls = 0;
  int db_inserts = 0;
  int wraps = 0;
  int no_resp = 0;
  int out_of_range = 0;
  int snmp_errs = 0;
};

// Adds `counts` to `stats` under its mutex, one increment at a time as each
// takes and releases the lock at once.
void poll_stats_add(PollStats* stats, const PollCounts& counts);

// A copy of the whole record, read without a lock: call it only between rounds,
// when no worker is busy.
PollStats poll_stats_copy(const PollStats* stats) NO_THREAD_SAFETY_ANALYSIS;

// Prints the two statistics lines of `stats` to `out`: a copy (poll_stats_copy)
// that no other thread sees.
void report_stats(const PollStats& stats, FILE* out) NO_THREAD_SAFETY_ANALYSIS;
