// Reload state: the two flags that keep a target-list reload out of a poll
// round, and the mutex that guards them (work_queue.h says who takes it when).
#pragma once

#include <pthread.h>

#include <cstdint>

// Both flags guarded by `mutex`.
struct ReloadState {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  int32_t round_in_progress = 0;  // 1 from the start of a round until its poll time is taken
  int32_t hup_pending = 0;        // 1 when a reload was asked for during a round
};
