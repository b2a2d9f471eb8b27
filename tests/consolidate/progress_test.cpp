// Tests of the progress texts: durations, the time left, the progress line and
// the summary line.
#include "consolidate/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the functions that turn figures of a run into text, with no clock or terminal involved.
// progress_line combines a pace, a duration and the time left from a ProgressView, and
// summary_line does the same for a finished run's RunSummary.
TEST(ProgressDuration, Units) {
  // Smaller units are cut off, not rounded: 86399 s is 23 h 59 min 59 s and shows as 23 h 59 min.
  // Hours do not turn into days.
  const struct {
    int64_t seconds;
    const char* want;
  } cases[] = {
      {0, "0 s"},          {59, "59 s"},           {60, "1 min 0 s"},      {3599, "59 min 59 s"},
      {3600, "1 h 0 min"}, {86399, "23 h 59 min"}, {200000, "55 h 33 min"}};
  for (const auto& c : cases) EXPECT_EQ(progress_duration(c.seconds), c.want) << c.seconds;
}

TEST(ProgressSecondsLeft, AtThePaceSoFar) {
  // The time left is the remaining work at the past pace: 75 * 10 / 25 = 30. Both counts are
  // unsigned, so 100 - 120 would wrap to a huge number; that case must give 0.
  const struct {
    uint64_t done, total;
    double seconds;
    int64_t want;
  } cases[] = {
      {0, 100, 5, -1},    // nothing done: unknown
      {25, 100, 10, 30},  // a quarter in 10 s: 30 s more
      {100, 100, 40, 0},  // done
      {120, 100, 40, 0},  // more than planned (ids that appeared meanwhile)
      {1, 3, 0.5, 1},     // rounded
  };
  for (const auto& c : cases)
    EXPECT_EQ(progress_seconds_left(c.done, c.total, c.seconds), c.want)
        << c.done << "/" << c.total << " in " << c.seconds;
}

TEST(ProgressLine, TableChunkIdsPaceAndTimeLeft) {
  ProgressView v;
  v.table_no = 2;
  v.tables = 5;
  v.table = "traffic";
  v.phase = "steps";
  v.chunk_no = 3;
  v.chunks = 12;
  v.ids_done = 300;
  v.ids_total = 1200;
  v.work_done = 2700;
  v.work_total = 14400;
  // The two times serve different figures. Rows per second use the whole time, 900000 / 20 =
  // 45000, while the time left uses the phase's: 11700 * 18 / 2700 = 78 s.
  v.rows = 900000;
  v.seconds = 20;
  v.phase_seconds = 18;
  EXPECT_EQ(progress_line(v),
            "table 2/5 traffic: steps, chunk 3/12, ids 300/1200, 45000 rows/s, 1 min 18 s left");
  v.phase = "old raw rows";
  // Zero chunks drop the chunk part from the line, and zero work done makes the time left unknown.
  v.chunks = 0;
  v.work_done = 0;
  EXPECT_EQ(progress_line(v),
            "table 2/5 traffic: old raw rows, ids 300/1200, 45000 rows/s, time left unknown");
  v.seconds = 0;  // the first draw: no pace yet
  EXPECT_EQ(progress_line(v),
            "table 2/5 traffic: old raw rows, ids 300/1200, 0 rows/s, time left unknown");
}

TEST(SummaryLine, FiguresAndOnlyTheTroublesThereAre) {
  RunSummary s;
  s.tables = 2;
  s.raw_rows = 34560;
  s.hour_steps = 2880;
  s.day_steps = 120;
  s.seconds = 3.2;
  // The pace is 34560 / 3.2 = 10800.
  EXPECT_EQ(summary_line(s),
            "kelpconsolidate: 2 tables in 3.2 s: 34560 raw rows read (10800 rows/s), 2880 hour "
            "and 120 day steps written, 0 raw rows, 0 hour and 0 day steps removed");
  s.tables = 3;
  s.failed = 1;
  s.left_alone = 2;
  s.busy = 1;
  s.raw_removed = 7;
  EXPECT_EQ(summary_line(s),
            "kelpconsolidate: 3 tables in 3.2 s: 34560 raw rows read (10800 rows/s), 2880 hour "
            "and 120 day steps written, 7 raw rows, 0 hour and 0 day steps removed, 1 table not "
            "brought up to date, 2 tables left alone, 1 table busy with another run");
  // With zero seconds the pace is given as 0 instead of being divided.
  RunSummary none;
  EXPECT_EQ(summary_line(none),
            "kelpconsolidate: 0 tables in 0.0 s: 0 raw rows read (0 rows/s), 0 hour and 0 day "
            "steps written, 0 raw rows, 0 hour and 0 day steps removed");
}

}  // namespace
