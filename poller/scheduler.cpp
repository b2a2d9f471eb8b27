// Poll round scheduler: start-up of the SNMP library, the database connection, the
// workers and the signal thread, then one round every Interval seconds.
#include "poller/scheduler.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/console.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "poller/async_engine.h"
#include "poller/mutex_lock.h"
#include "poller/poll_stats.h"
#include "poller/poll_status.h"
#include "poller/poll_worker.h"
#include "poller/poller_state.h"
#include "poller/reload_state.h"
#include "poller/signal_thread.h"
#include "poller/snmp_session.h"
#include "poller/state_store.h"
#include "poller/target_hash.h"
#include "poller/target_list.h"
#include "poller/work_queue.h"

namespace {

constexpr size_t kRoundLineSize = 512;

double scheduler_clock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

void scheduler_open_database() {
  if (config.db_inserts_disabled) {
    console(2, "\nStarting threads.\n");
    return;
  }
  if (db_connect(config.DB_Database, &db_session) != 0) {
    fputs("** Database error - check configuration.\n", stderr);
    exit(-1);
  }
  if (mysql_ping(&db_session) != 0) {
    puts("server not responding.");
    exit(-1);
  }
  console(1, "connected.\n");
  console(2, "\nStarting threads.\n");
}

// Creates the workers; returns how many were started.
int scheduler_start_workers() {
  int started = 0;
  for (int i = 0; i < config.Threads && i < static_cast<int>(kMaxThreads); ++i) {
    WorkerInfo* slot = &work_queue.workers[i];
    slot->index = i;
    slot->queue = &work_queue;
    if (pthread_create(&slot->thread, nullptr, poll_worker, slot) != 0) {
      puts("pthread_create error");
    } else {
      ++started;
    }
  }
  return started;
}

// The asynchronous engine polls from the scheduler's own thread; it starts
// its row writer instead of the workers.
void scheduler_start_engine() {
  if (config.Engine == kEngineAsync) {
    if (async_engine_start() != 0) {
      fputs("** No row writer thread could be started - exiting.\n", stderr);
      exit(-1);
    }
  } else if (scheduler_start_workers() == 0) {
    // Nobody would ever complete a unit: the first round would wait for ever.
    fputs("** No poll worker thread could be started - exiting.\n", stderr);
    exit(-1);
  }
}

void scheduler_start(const sigset_t* signals) {
  if (config.Engine == kEngineAsync) {
    console(1, "Initializing asynchronous engine (%d OIDs per request, %d in flight, %d per agent).\n",
            config.Async_OIDs, config.Async_Inflight, config.Async_AgentInflight);
  } else {
    console(1, "Initializing threads (%d).\n", config.Threads);
  }
  work_queue_init(&work_queue);
  console(1, "Initializing SNMP (v%d, port %d).\n", config.SNMP_Ver, config.SNMP_Port);
  snmp_library_init();
  scheduler_open_database();
  scheduler_start_engine();
  pthread_t signal_handle;
  if (pthread_create(&signal_handle, nullptr, signal_thread, const_cast<sigset_t*>(signals)) !=
      0) {
    puts("pthread_create error");
  }
  sleep(1);
  console(1, "KELP Ready.\n");
  fflush(stdout);
}

// The asynchronous engine's round: announced as the workers' round is.
void scheduler_async_round() {
  if (diag_enabled(1)) {
    timestamp_line("Queue ready, broadcasting thread go condition.");
    fflush(stdout);
  }
  async_engine_round();
}

// Steps 3-6: offer the table and wait until every unit is done.
void scheduler_offer_and_wait() {
  queue_lock(&work_queue.mutex);
  reset_cursor(&target_hash);
  work_queue.current = next_target(&target_hash);
  work_queue.work_count = targets_held(&target_hash);
  queue_unlock(&work_queue.mutex);
  if (diag_enabled(1)) {
    timestamp_line("Queue ready, broadcasting thread go condition.");
    fflush(stdout);
  }
  queue_broadcast(&work_queue.go);
  queue_lock(&work_queue.mutex);
  while (work_queue.work_count > 0) queue_wait(&work_queue.done, &work_queue.mutex);
  queue_unlock(&work_queue.mutex);
}

void scheduler_round() {
  {
    MutexLock lock(&reload_state.mutex);
    reload_state.round_in_progress = 1;
  }
  state_round_begin();
  const double start = scheduler_clock();
  if (config.Engine == kEngineAsync) {
    scheduler_async_round();
  } else {
    scheduler_offer_and_wait();
  }
  poll_status_write(&target_hash, static_cast<time_t>(start));
  poll_stats.poll_time = scheduler_clock() - start;
  state_round_end();
  poll_stats.round++;
  uint32_t interval = 0;
  {
    MutexLock lock(&reload_state.mutex);
    reload_state.round_in_progress = 0;
    interval = config.Interval;
    if (reload_state.hup_pending) {
      console(2, "Processing pending SIGHUP.\n");
      read_target_list(target_file.c_str(), &target_hash);
      reload_state.hup_pending = 0;
    }
  }
  if (diag_enabled(1)) {
    char line[kRoundLineSize];
    snprintf(line, sizeof line, "Poll round %d complete.", poll_stats.round);
    timestamp_line(line);
    report_stats(poll_stats_copy(&poll_stats), stdout);
  }
  // The log of a round is visible when it ends, also on a pipe or a file.
  fflush(stdout);
  const double left = static_cast<double>(interval) - poll_stats.poll_time;
  if (left <= 0) {
    poll_stats.slow++;
    return;
  }
  countdown_sleep(static_cast<float>(left));
}

}  // namespace

void scheduler_run(const sigset_t* signals) {
  scheduler_start(signals);
  for (;;) scheduler_round();
}
