// Poll engine: the table of the engines the scheduler can run.
#include "poller/poll_engine.h"

#include <cstdio>

#include "common/config.h"
#include "common/console.h"
#include "common/diag.h"
#include "poller/async_engine.h"
#include "poller/async_sizing.h"
#include "poller/thread_engine.h"

namespace {

void async_announce() {
  console(1,
          "Initializing asynchronous engine (%d OIDs per request, %d in flight, %d per agent).\n",
          config.Async_OIDs, config.Async_Inflight, config.Async_AgentInflight);
  if (config.Async_Sizing == kSizingAdaptive) {
    const SizingBounds b = sizing_bounds(config.Async_OIDs, config.Async_AgentInflight);
    console(1, "Sizing each agent from its answers (up to %zu OIDs per request, %zu per agent).\n",
            b.max_oids, b.max_window);
  }
}

// The asynchronous engine polls from the scheduler's own thread; its round is
// announced as the workers' round is.
void async_round() {
  if (diag_enabled(1)) {
    timestamp_line("Queue ready, broadcasting thread go condition.");
    fflush(stdout);
  }
  async_engine_round();
}

const PollEngine kThreadEngine{thread_engine_announce, thread_engine_start,
                               "** No poll worker thread could be started - exiting.\n",
                               thread_engine_round};

// It starts its row writer instead of workers.
const PollEngine kAsyncEngine{async_announce, async_engine_start,
                              "** No row writer thread could be started - exiting.\n", async_round};

}  // namespace

const PollEngine& poll_engine(uint16_t engine) {
  return engine == kEngineAsync ? kAsyncEngine : kThreadEngine;
}
