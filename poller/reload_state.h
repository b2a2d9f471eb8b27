// Reload state: the two flags that keep a target-list reload out of a poll
// round, and the mutex that guards them (work_queue.h says who takes it when).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "poller/mutex_lock.h"

struct ReloadState {
  Mutex mutex;
  // 1 from the start of a round until its poll time is taken.
  int32_t round_in_progress GUARDED_BY(mutex) = 0;
  int32_t hup_pending GUARDED_BY(mutex) = 0;  // 1 when a reload was asked for during a round
};
