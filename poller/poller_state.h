// Poller state: the process-wide records of kelppoll that live as long as the
// process and more than one thread uses (start-up paths, the target table, the locks' records).
#pragma once

#include <cstdint>
#include <string>

#include "common/db_session.h"
#include "poller/lost_answer.h"
#include "poller/poll_stats.h"
#include "poller/reload_state.h"
#include "poller/target_hash.h"
#include "poller/work_queue.h"

constexpr const char* kDefaultPidFile = "/tmp/kelppoll.pid";

// Path of the target list (-t); empty when none was given. Read at start-up
// and on every reload.
extern std::string target_file;

// Path of the PID file (-p), kDefaultPidFile unless given.
extern std::string pid_file;

// 1 with -b: detach and run as a daemon.
extern int daemon_mode;

// The one target table of the process. Never destroyed: it outlives every
// thread, also when a start-up failure calls exit() while none but the main
// thread runs (the shutdown by signal ends with _exit and runs no destructor).
extern TargetHash& target_hash;

// Rows whose insert lost its answer and that are not yet found or ruled out
// (lost_answer.h); guarded by the WorkQueue mutex. Never destroyed either.
extern UnconfirmedRows& unconfirmed_rows;

// The hand-off between the scheduler and the workers (work_queue.h says who
// holds which lock), the reload flags, and the cumulative poll statistics.
extern WorkQueue work_queue;
extern ReloadState reload_state;
extern PollStats poll_stats;

// The one database connection: opened by the scheduler before any worker
// exists, used by the workers with the WorkQueue mutex held, closed by the
// signal thread at shutdown (DbSession::close), after the round's state is
// stored and with the WorkQueue mutex held. Never destroyed: an exit while a
// worker or the row writer still holds the connection leaves it to the end of
// the process.
extern DbSession& db_session;
