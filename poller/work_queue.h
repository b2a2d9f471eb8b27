// Work queue: the hand-off of targets between the round scheduler and the poll
// workers, and the checked condition calls they wait and wake with.
//
// Who holds which lock:
// - WorkQueue::mutex guards work_count, current, the target table's cursor, every
//   write of last_value and state into a target, and every use of db_session by
//   the workers. The scheduler takes it to set a round up and to wait on `done`;
//   a worker takes it to take a target (and prepare its session), to insert a row
//   and to complete its unit; the signal thread takes it before closing
//   db_session. The `go` and `done` conditions are waited on with it.
// - PollStats::mutex (poll_stats.h) guards the counters that workers change; it
//   is held only for one increment at a time. round, slow and poll_time have one
//   writer, the scheduler, and no lock; report_stats reads a copy between rounds.
// - No thread ever holds both mutexes, so there is no lock order to keep.
// - ReloadState::mutex (reload_state.h) keeps target-list reloads out of rounds
//   and apart from each other: the signal thread holds it around its test of
//   round_in_progress and the reload that follows; the scheduler around setting
//   round_in_progress and around its pending reload. It is never taken with
//   either of the other two held.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "common/config.h"
#include "poller/mutex_lock.h"

struct Target;
struct WorkQueue;

// One slot per worker; the worker receives its slot as the thread argument.
struct WorkerInfo {
  int32_t index = 0;   // "Thread [%d]"
  pthread_t thread{};  // handle, written by the scheduler at creation
  WorkQueue* queue = nullptr;
};

struct WorkQueue {
  Mutex mutex;          // the hand-off lock (see above)
  pthread_cond_t done;  // broadcast when work_count reaches 0 or below
  pthread_cond_t go;    // broadcast when a round's first target is on offer
  int32_t work_count GUARDED_BY(mutex) = 0;
  Target* current GUARDED_BY(mutex) = nullptr;  // next target to hand out
  WorkerInfo workers[kMaxThreads];
};

// The condition calls with their failure lines on standard output.
void queue_wait(pthread_cond_t* cond, pthread_mutex_t* mutex);  // "pthread_cond_wait error"
void queue_wait(pthread_cond_t* cond, Mutex* mutex) REQUIRES(mutex);
void queue_broadcast(pthread_cond_t* cond);  // "pthread_cond_broadcast error"

// Initialises the mutex, then `done`, then `go`, with default attributes;
// work_count 0, no current target. Failures print their call's error line.
// Call before any other thread uses the queue.
void work_queue_init(WorkQueue* queue) NO_THREAD_SAFETY_ANALYSIS;
