// Mutex lock: scoped locking over a pthread mutex, and the checked lock and
// unlock calls it rests on, with their failure lines on standard output.
#pragma once

#include <pthread.h>

#include "common/thread_annotations.h"

// A pthread mutex the compiler's thread-safety analysis knows: fields name it
// in GUARDED_BY, functions in REQUIRES. Statically initialised; native() is
// for the calls that have no checked form here (pthread_mutex_init, timed waits).
class CAPABILITY("mutex") Mutex {
 public:
  pthread_mutex_t* native() { return &mutex_; }

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Lock and unlock; a failure prints "pthread_mutex_lock error" /
// "pthread_mutex_unlock error" on standard output and the caller goes on.
void queue_lock(pthread_mutex_t* mutex);
void queue_unlock(pthread_mutex_t* mutex);
void queue_lock(Mutex* mutex) ACQUIRE(mutex);
void queue_unlock(Mutex* mutex) RELEASE(mutex);

// Holds `mutex` from construction to destruction, through queue_lock and
// queue_unlock: a failing lock or unlock prints its line and the caller goes
// on as if it had succeeded.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(pthread_mutex_t* mutex);
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex);
  ~MutexLock() RELEASE();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};
