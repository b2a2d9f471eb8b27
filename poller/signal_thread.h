// Signal thread: takes the poller's six signals one at a time with a synchronous
// wait; reloads the target list, changes the verbosity, or shuts the poller down.
#pragma once

#include <signal.h>

// Thread body; `arg` is the set of signals blocked at start-up (a sigset_t that
// lives as long as the process). Never returns; a termination signal ends the
// process with exit status 1.
void* signal_thread(void* arg);

// The verbosity after SIGUSR1 (up = 1) or SIGUSR2 (up = 0); SIGUSR2 leaves 0 at 0.
unsigned signal_verbosity_step(unsigned level, int up);

// Reloads the target list now when no round is in progress, otherwise marks the
// reload pending for the scheduler. Excludes rounds and other reloads.
void signal_reload();

// During start-up, before the signal thread exists: when SIGINT, SIGQUIT or
// SIGTERM is pending, takes it and ends the process as the shutdown does
// ("Quiting: received signal %d." at verbosity 1, exit status 1). Other
// pending signals stay for the signal thread.
void signal_startup_check();
