// Poll round scheduler: the main thread after start-up; starts the workers and
// the signal thread and runs one round of polls every Interval seconds.
#pragma once

#include <signal.h>

// Runs the rounds for ever; the process ends by signal (exit 1) or a fatal error.
// `signals` is the set blocked at start-up, handed to the signal thread.
[[noreturn]] void scheduler_run(const sigset_t* signals);
