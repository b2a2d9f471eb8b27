// Poll round scheduler: start-up of the SNMP library, the database connection, the
// workers and the signal thread, then one round every Interval seconds.
#include "poller/scheduler.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/clock.h"
#include "common/config.h"
#include "common/console.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "common/snmp_handle.h"
#include "poller/mutex_lock.h"
#include "poller/poll_engine.h"
#include "poller/poll_stats.h"
#include "poller/poll_status.h"
#include "poller/poller_state.h"
#include "poller/reload_state.h"
#include "poller/signal_thread.h"
#include "poller/state_store.h"
#include "poller/target_hash.h"
#include "poller/target_list.h"
#include "poller/work_queue.h"

namespace {

// Starts the poller's services once and then runs poll rounds without end. The work queue, the
// SNMP library and the database are set up before the engine's threads start, as those rely on
// them. Each round marks itself in reload_state, polls, saves its results, and then carries out a
// reload that was put off meanwhile. What is left of the interval is slept away.
constexpr size_t kRoundLineSize = 512;

void scheduler_open_database() {
  if (config.db_inserts_disabled) {
    console(2, "\nStarting threads.\n");
    return;
  }
  if (db_session.open(config.DB_Database) != 0) {
    fputs("** Database error - check configuration.\n", stderr);
    exit(-1);
  }
  if (mysql_ping(db_session.get()) != 0) {
    puts("server not responding.");
    exit(-1);
  }
  console(1, "connected.\n");
  console(2, "\nStarting threads.\n");
}

// Starts the engine's threads; exits when the engine cannot poll at all.
void scheduler_start_engine(const PollEngine& engine) {
  if (engine.start() != 0) {
    fputs(engine.start_failure, stderr);
    exit(-1);
  }
}

void scheduler_start(const sigset_t* signals) {
  const PollEngine& engine = poll_engine(config.Engine);
  engine.announce();
  work_queue_init(&work_queue);
  console(1, "Initializing SNMP (v%d, port %d).\n", config.SNMP_Ver, config.SNMP_Port);
  snmp_library_init();
  scheduler_open_database();
  scheduler_start_engine(engine);
  pthread_t signal_handle;
  if (pthread_create(&signal_handle, nullptr, signal_thread, const_cast<sigset_t*>(signals)) != 0) {
    puts("pthread_create error");
  }
  sleep(1);
  console(1, "KELP Ready.\n");
  fflush(stdout);
}

void scheduler_round() {
  {
    MutexLock lock(&reload_state.mutex);
    // Set before any polling, so that a reload asked for from here on is left pending instead of
    // changing the target table mid-round.
    reload_state.round_in_progress = 1;
  }
  state_round_begin();
  const double start = wall_seconds();
  poll_engine(config.Engine).round();
  poll_status_write(&target_hash, static_cast<time_t>(start));
  poll_stats.poll_time = wall_seconds() - start;
  // Runs while round_in_progress is still 1, so the targets it works on are those just polled.
  state_round_end();
  poll_stats.round++;
  uint32_t interval = 0;
  {
    // Clearing the flag, copying the interval and serving the pending reload share one lock, so no
    // other holder of the mutex sees the round ended with its reload still due.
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
  // With an interval of 60, a poll time of 12.5 leaves 47.5 seconds to sleep; 60.2 leaves -0.2, so
  // the round counts as slow and the next one starts at once.
  const double left = static_cast<double>(interval) - poll_stats.poll_time;
  if (left <= 0) {
    poll_stats.slow++;
    return;
  }
  countdown_sleep(static_cast<float>(left));
}

}  // namespace

// Never returns, so a signal set held by the caller outlives its use by the signal thread, which
// gets only its address.
void scheduler_run(const sigset_t* signals) {
  scheduler_start(signals);
  for (;;) scheduler_round();
}
