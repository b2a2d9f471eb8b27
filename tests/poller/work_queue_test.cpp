// Tests of the work queue records: the statistics report, the counter updates and
// the failure lines of the checked thread calls.
#include "poller/work_queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string report(const PollStats& stats) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  report_stats(stats, out);
  fclose(out);
  std::string text(buf, len);
  free(buf);
  return text;
}

TEST(ReportStats, PrintsBothLines) {
  PollStats stats;
  stats.polls = 5000000000ULL;
  stats.db_inserts = 12;
  stats.wraps = 1;
  stats.out_of_range = 2;
  stats.no_resp = 3;
  stats.snmp_errs = 4;
  stats.slow = 5;
  stats.poll_time = 0.153;
  EXPECT_EQ(report(stats),
            "\n[Polls = 5000000000] [DBInserts = 12] [Wraps = 1] [OutOfRange = 2]\n"
            "[No Resp = 3] [SNMP Errs = 4] [Slow = 5] [PollTime = 0.153s]\n");
}

TEST(ReportStats, CountersGrowAcrossRounds) {
  PollStats stats;
  PollCounts first;
  first.polls = 1;
  first.db_inserts = 1;
  poll_stats_add(&stats, first);
  poll_stats_add(&stats, PollCounts{1, 0, 1, 0, 1, 0});
  poll_stats_add(&stats, PollCounts{0, 0, 0, 1, 0, 1});
  stats.round = 2;
  stats.poll_time = 12.3456;
  const PollStats copy = poll_stats_copy(&stats);
  EXPECT_EQ(report(copy),
            "\n[Polls = 2] [DBInserts = 1] [Wraps = 1] [OutOfRange = 1]\n"
            "[No Resp = 1] [SNMP Errs = 1] [Slow = 0] [PollTime = 12.346s]\n");
  EXPECT_EQ(copy.round, 2);
}

TEST(PollStatsAdd, ConcurrentIncrementsAreNotLost) {
  PollStats stats;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&stats] {
      for (int i = 0; i < 1000; ++i) poll_stats_add(&stats, PollCounts{1, 1, 0, 0, 0, 1});
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(stats.polls, 8000u);
  EXPECT_EQ(stats.db_inserts, 8000u);
  EXPECT_EQ(stats.snmp_errs, 8000);
}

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
  EXPECT_EQ(stdout_of([] {
              static pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
              queue_wait(&cond, &mutex);  // not held: EPERM
            }),
            "pthread_cond_wait error\n");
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
