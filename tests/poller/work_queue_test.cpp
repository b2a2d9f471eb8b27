// Tests of the work queue: its set-up and the failure line of the checked
// condition wait.
#include "poller/work_queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

[[maybe_unused]] std::string stdout_of(void (*body)()) {  // unused where TSan skips its test
  testing::internal::CaptureStdout();
  body();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(QueueWait, FailurePrintsItsLine) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer reports the misuse itself";
#else
  static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  EXPECT_EQ(stdout_of([] {
              static pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
              pthread_mutexattr_t attr;
              pthread_mutexattr_init(&attr);
              pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
              pthread_mutex_init(&mutex, &attr);
              pthread_mutexattr_destroy(&attr);
              queue_wait(&cond, &mutex);  // not held: EPERM
            }),
            "pthread_cond_wait error\n");
  pthread_mutex_destroy(&mutex);
#endif
}

TEST(WorkQueueInit, StartsEmpty) {
  WorkQueue queue;
  queue.work_count = 7;
  work_queue_init(&queue);
  EXPECT_EQ(queue.work_count, 0);
  EXPECT_EQ(queue.current, nullptr);
  {
    MutexLock lock(&queue.mutex);
    queue_broadcast(&queue.go);
  }
}

}  // namespace
