// Mutex lock: the checked lock and unlock calls and the scoped lock.
#include "poller/mutex_lock.h"

#include <cstdio>

void queue_lock(pthread_mutex_t* mutex) {
  if (pthread_mutex_lock(mutex) != 0) puts("pthread_mutex_lock error");
}

void queue_unlock(pthread_mutex_t* mutex) {
  if (pthread_mutex_unlock(mutex) != 0) puts("pthread_mutex_unlock error");
}

MutexLock::MutexLock(pthread_mutex_t* mutex) : mutex_(mutex) { queue_lock(mutex_); }

MutexLock::~MutexLock() NO_THREAD_SAFETY_ANALYSIS { queue_unlock(mutex_); }

// The checked forms over the native mutex, which the analysis does not follow.
void queue_lock(Mutex* mutex) NO_THREAD_SAFETY_ANALYSIS { queue_lock(mutex->native()); }

void queue_unlock(Mutex* mutex) NO_THREAD_SAFETY_ANALYSIS { queue_unlock(mutex->native()); }

MutexLock::MutexLock(Mutex* mutex) NO_THREAD_SAFETY_ANALYSIS : mutex_(mutex->native()) {
  queue_lock(mutex_);
}
