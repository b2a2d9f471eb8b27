// Thread engine ("Engine threads", the default): the scheduler's side of the
// poll workers (poll_worker.h), which take the round's targets one GET each.
#pragma once

// Prints "Initializing threads (N)." (verbosity 1).
void thread_engine_announce();

// Creates config.Threads workers. Returns 0, or -1 when none was started
// (nobody would complete a unit: the first round would wait for ever).
int thread_engine_start();

// Offers the target table to the workers and waits until every unit is done.
void thread_engine_round();
