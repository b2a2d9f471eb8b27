// Work queue and poll statistics: the hand-off between the round scheduler and the
// poll workers, the reload flags, the cumulative counters and their report.
//
// Who holds which lock:
// - WorkQueue::mutex guards work_count, current, the target table's cursor, every
//   write of last_value and state into a target, and every use of db_session by
//   the workers. The scheduler takes it to set a round up and to wait on `done`;
//   a worker takes it to take a target (and prepare its session), to insert a row
//   and to complete its unit; the signal thread takes it before closing
//   db_session. The `go` and `done` conditions are waited on with it.
// - PollStats::mutex guards the counters that workers change; it is held only for
//   one increment at a time. round, slow and poll_time have one writer, the
//   scheduler, and no lock; report_stats reads a copy between rounds.
// - No thread ever holds both mutexes, so there is no lock order to keep.
// - reload_mutex keeps target-list reloads out of rounds and apart from each
//   other: the signal thread holds it around its test of round_in_progress and the
//   reload that follows; the scheduler around setting round_in_progress and around
//   its pending reload. It is never taken with either of the other two held.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "common/config.h"

struct Target;
struct WorkQueue;

// One slot per worker; the worker receives its slot as the thread argument.
struct WorkerInfo {
  int32_t index = 0;         // "Thread [%d]"
  pthread_t thread{};        // handle, written by the scheduler at creation
  WorkQueue* queue = nullptr;
};

struct WorkQueue {
  pthread_mutex_t mutex;     // the hand-off lock (see above)
  pthread_cond_t done;       // broadcast when work_count reaches 0 or below
  pthread_cond_t go;         // broadcast when a round's first target is on offer
  int32_t work_count = 0;    // guarded by mutex
  Target* current = nullptr; // guarded by mutex: next target to hand out
  WorkerInfo workers[kMaxThreads];
};

// The two reload flags; both guarded by reload_mutex.
struct ReloadState {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  int32_t round_in_progress = 0;  // 1 from the start of a round until its poll time is taken
  int32_t hup_pending = 0;        // 1 when a reload was asked for during a round
};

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

// Scoped lock over a pthread mutex. A failing lock or unlock prints
// "pthread_mutex_lock error" / "pthread_mutex_unlock error" on standard output
// and the caller goes on as if it had succeeded.
class MutexLock {
 public:
  explicit MutexLock(pthread_mutex_t* mutex);
  ~MutexLock();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// The thread calls with their failure lines on standard output.
void queue_lock(pthread_mutex_t* mutex);    // "pthread_mutex_lock error"
void queue_unlock(pthread_mutex_t* mutex);  // "pthread_mutex_unlock error"
void queue_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);  // "pthread_cond_wait error"
void queue_broadcast(pthread_cond_t* cond);  // "pthread_cond_broadcast error"

// Initialises the mutex, then `done`, then `go`, with default attributes;
// work_count 0, no current target. Failures print their call's error line.
void work_queue_init(WorkQueue* queue);

// Adds `counts` to `stats` under its mutex, one increment at a time as each
// takes and releases the lock at once.
void poll_stats_add(PollStats* stats, const PollCounts& counts);

// A copy of the whole record, read without a lock: call it only between rounds,
// when no worker is busy.
PollStats poll_stats_copy(const PollStats* stats);

// Prints the two statistics lines of `stats` to `out`.
void report_stats(const PollStats& stats, FILE* out);
