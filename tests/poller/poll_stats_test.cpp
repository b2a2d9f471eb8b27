// Tests of the poll statistics: the report and the counter updates.
#include "poller/poll_stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Renders a PollStats through report_stats into memory, so the tests can compare the whole report
// as text. Counts reach the statistics by direct assignment or through poll_stats_add, which
// several threads may call at once. The stream is closed before buf and len are read, because
// open_memstream brings them up to date only on a flush or close, and the buffer is then the
// caller's to free.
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
  // Above 4294967295, so a 32-bit counter or print format would show another number.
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
  // The additions above leave round and poll_time alone. The time prints rounded to three
  // decimals, 12.3456 as 12.346, and round is not printed, so it is checked on the copy.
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
  // The plain reads below are valid only once the threads have ended; 8 threads of 1000 additions
  // make 8000.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(stats.polls, 8000u);
  EXPECT_EQ(stats.db_inserts, 8000u);
  EXPECT_EQ(stats.snmp_errs, 8000);
}

}  // namespace
