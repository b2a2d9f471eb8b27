// Thread engine: the workers' creation, and a round's offer and wait on the work queue.
#include "poller/thread_engine.h"

#include <pthread.h>

#include <cstdio>

#include "common/config.h"
#include "common/console.h"
#include "common/diag.h"
#include "poller/mutex_lock.h"
#include "poller/poll_worker.h"
#include "poller/poller_state.h"
#include "poller/target_hash.h"
#include "poller/work_queue.h"

// Creates the workers and runs each round by offering them the target table through the shared
// work queue. A round sets the first target and the unit count under the queue's mutex, broadcasts
// `go`, then sleeps on `done` until the count has dropped to zero.
void thread_engine_announce() { console(1, "Initializing threads (%d).\n", config.Threads); }

int thread_engine_start() {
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
  // One running worker is enough to go on; only a start without any fails.
  return started == 0 ? -1 : 0;
}

// Steps 3-6: offer the table and wait until every unit is done.
void thread_engine_round() {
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
  // The count is checked under the mutex before each wait, so a round that is already finished, an
  // empty table or a spurious wake-up is handled correctly.
  queue_lock(&work_queue.mutex);
  while (work_queue.work_count > 0) queue_wait(&work_queue.done, &work_queue.mutex);
  queue_unlock(&work_queue.mutex);
}
