// Poll statistics: the cumulative counters of all rounds, the counts one poll
// adds to them, and the two-line report.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>

struct PollStats {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;  // guards the worker counters
  uint64_t polls = 0;       // mutex: responses without error status
  uint64_t db_inserts = 0;  // mutex: rows inserted
  int32_t round = 0;        // scheduler only
  int32_t wraps = 0;        // mutex
  int32_t no_resp = 0;      // mutex
  int32_t out_of_range = 0; // mutex
  int32_t snmp_errs = 0;    // mutex
  int32_t slow = 0;         // scheduler only
  double poll_time = 0;     // scheduler only, seconds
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
PollStats poll_stats_copy(const PollStats* stats);

// Prints the two statistics lines of `stats` to `out`.
void report_stats(const PollStats& stats, FILE* out);
