// Work mutex: the mutex of the consolidator's threads, known to the compiler's
// thread-safety analysis, with its scoped lock.
#pragma once

#include <mutex>

#include "common/thread_annotations.h"

// A std::mutex that fields name in GUARDED_BY and functions in REQUIRES;
// lockable, so std::condition_variable_any waits on it.
class CAPABILITY("mutex") WorkMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a WorkMutex from construction to destruction.
class SCOPED_CAPABILITY WorkLock {
 public:
  explicit WorkLock(WorkMutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->lock(); }
  ~WorkLock() RELEASE() { mutex_->unlock(); }
  WorkLock(const WorkLock&) = delete;
  WorkLock& operator=(const WorkLock&) = delete;

 private:
  WorkMutex* mutex_;
};
