// Mutex lock: scoped locking over a pthread mutex, and the checked lock and
// unlock calls it rests on, with their failure lines on standard output.
#pragma once

#include <pthread.h>

// Lock and unlock; a failure prints "pthread_mutex_lock error" /
// "pthread_mutex_unlock error" on standard output and the caller goes on.
void queue_lock(pthread_mutex_t* mutex);
void queue_unlock(pthread_mutex_t* mutex);

// Holds `mutex` from construction to destruction, through queue_lock and
// queue_unlock: a failing lock or unlock prints its line and the caller goes
// on as if it had succeeded.
class MutexLock {
 public:
  explicit MutexLock(pthread_mutex_t* mutex);
  ~MutexLock();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};
