// Tests of the mutex lock: the failure lines of the checked lock and unlock
// calls, and a scoped lock that prints nothing when all goes well.
#include "poller/mutex_lock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string stdout_of(void (*body)()) {
  testing::internal::CaptureStdout();
  body();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(CheckedCalls, FailuresPrintTheirLine) {
  // An error-checking mutex makes a lock of one already held, and an unlock of
  // one not held, fail.
  static pthread_mutex_t mutex;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
#if !defined(__SANITIZE_THREAD__)
  // ThreadSanitizer reports these misuses itself.
  EXPECT_EQ(stdout_of([] { queue_unlock(&mutex); }), "pthread_mutex_unlock error\n");
#endif
  EXPECT_EQ(stdout_of([] {
              MutexLock lock(&mutex);
              queue_lock(&mutex);
            }),
            "pthread_mutex_lock error\n");
  EXPECT_EQ(stdout_of([] {
              MutexLock lock(&mutex);
            }),
            "");
  pthread_mutex_destroy(&mutex);
}

}  // namespace
