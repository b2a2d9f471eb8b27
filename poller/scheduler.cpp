// Poll round scheduler (stand-in until the poll engine lands: it stops at the hand-over).
#include "poller/scheduler.h"

#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/diag.h"

void scheduler_run(const sigset_t* signals) {
  (void)signals;
  console(1, "Initializing threads (%d).\n", config.Threads);
  fflush(stdout);
  exit(0);
}
