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

MutexLock::~MutexLock() { queue_unlock(mutex_); }
