// Tests of the run plan: the re-checked window, chunks, the cut-off days of
// retention and the day check before raw rows are removed.
#include "consolidate/run_plan.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks the decisions of a consolidation run as plain arithmetic on times in seconds, placed
// around one day boundary. They cover where the window of rows to check again starts, how it is
// split into chunks of days, and how many index entries a scan for ids may read. The later tests
// cover the other end of the run: which raw rows are old enough and consolidated enough to go, and
// which computed steps differ from the stored ones and need writing.
constexpr int64_t kDay = 86400 * 20000;  // a day boundary

TEST(WindowStart, Cases) {
  struct Case {
    TableState state;
    int64_t now, lookback, first;
    int64_t want;
    const char* what;
  };
  // The start is the hour of the state's first time, less the lookback, but not before the hour of
  // the oldest row. For kDay + 4000 that is kDay + 3600 - 7200; with the oldest row at kDay + 3000
  // it rises to kDay. A state time later than now is replaced by now, so a clock set back does not
  // skip rows.
  const Case cases[] = {
      {{0, 0}, kDay + 5000, 7200, kDay - 86400 * 3 + 100, kDay - 86400 * 3, "first run: oldest hour"},
      {{kDay + 4000, 0}, kDay + 5000, 7200, kDay - 86400, kDay + 3600 - 7200, "lookback before"},
      {{kDay + 4000, 0}, kDay + 5000, 0, kDay - 86400, kDay + 3600, "no lookback: its hour"},
      {{kDay + 4000, 0}, kDay + 5000, 7200, kDay + 3000, kDay, "not before the oldest row"},
      {{kDay + 90000, 0}, kDay + 5000, 0, kDay - 86400, kDay + 3600, "clock went back"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plan_window_start(c.state, c.now, c.lookback, c.first), c.want) << c.what;
}

TEST(ChunkEnd, DayBoundaryOrEnd) {
  // A chunk ends on a day boundary, not 24 hours after its start, so the first one can be shorter
  // than a day.
  EXPECT_EQ(plan_chunk_end(kDay + 3600, 1, kDay + 86400 * 3), kDay + 86400);
  EXPECT_EQ(plan_chunk_end(kDay + 3600, 2, kDay + 86400 * 3), kDay + 2 * 86400);
  EXPECT_EQ(plan_chunk_end(kDay, 5, kDay + 100), kDay + 100);
}

TEST(ChunkDays, RowsPerStatementBounded) {
  // The results agree with a budget of 100000 rows, rounded down to whole days: 100 ids at 288
  // rows give 28800 a day, hence 3 days. For 1000 ids at one row a minute a single day is already
  // over it, but a chunk cannot be less than a day.
  EXPECT_EQ(plan_chunk_days(100, 300), 3) << "100 ids x 288 rows a day";
  EXPECT_EQ(plan_chunk_days(5, 300), 69);
  EXPECT_EQ(plan_chunk_days(1, 300), 347);
  EXPECT_EQ(plan_chunk_days(1, 3600), 366) << "at most a year";
  EXPECT_EQ(plan_chunk_days(1000, 60), 1) << "at least a day";
}

TEST(IdScanLimit, GrowsWhileIdsHaveFewRowsElseShrinksToOneDive) {
  struct Row {
    int64_t limit, ids, next;
    const char* what;
  };
  // Up to 16 entries per id the limit doubles, beyond that it drops to a quarter. From 3 a quarter
  // rounds to 0, which would read nothing, so 1 is the floor. From 12000 doubling gives 24000,
  // which is capped.
  const Row rows[] = {
      {64, 64, 128, "one row per id: doubled"},
      {64, 4, 128, "16 entries per id: still doubled"},
      {64, 3, 16, "more than 16 per id: a quarter"},
      {64, 1, 16, "one id in 64 entries"},
      {16, 1, 32, "16 entries of one id"},
      {2, 1, 4, "a dive's neighbour"},
      {1, 1, 2, "one dive"},
      {3, 0, 1, "no id found: at least one entry"},
      {16384, 16384, 16384, "at most kIdScanMaxRows"},
      {12000, 1000, 16384, "capped"},
  };
  for (const Row& r : rows) EXPECT_EQ(plan_id_scan_limit(r.limit, r.ids), r.next) << r.what;
}

TEST(ContextSeconds, HighSlopTimesInterval) {
  // 300 * 1.5 = 450, and one second more.
  EXPECT_EQ(plan_context_seconds(RateRules{300, 1.5f, 0.75f}), 451);
}

TEST(RawCutoff, AgeAndCheckedDays) {
  const TableState state{kDay + 3 * 86400 + 7000, 0};
  // By age alone: kDay + 1 day.
  EXPECT_EQ(plan_raw_cutoff(kDay + 86400 * 31 + 10, 30, state, 7200, 451), kDay + 86400);
  // By age kDay + 10 days, but the next window (with its context rows) starts
  // in the day kDay + 2 days: rows stay from one day before that.
  EXPECT_EQ(plan_raw_cutoff(kDay + 86400 * 40, 30, state, 7200, 451), kDay + 86400);
  // Without lookback and context the next window starts at kDay + 3 days + 3600. One day before
  // that day is kDay + 2 days, still earlier than the age alone allows.
  EXPECT_EQ(plan_raw_cutoff(kDay + 86400 * 40, 30, state, 0, 0), kDay + 2 * 86400);
  // An age of 0 turns removal off: no time lies before INT64_MIN.
  EXPECT_EQ(plan_raw_cutoff(kDay, 0, state, 7200, 451), INT64_MIN);
  EXPECT_EQ(plan_raw_cutoff(kDay + 86400 * 40, 30, TableState{}, 7200, 451) < 0, true)
      << "never checked: nothing goes";
}

// All records share id 1, so the tests below tell them apart by step alone.
StepRecord hour(int64_t step, uint32_t n, uint64_t sum) {
  StepRecord s;
  s.id = 1;
  s.step = step;
  s.nrows = n;
  s.sum_counter = sum;
  return s;
}

TEST(DayConsolidated, Cases) {
  const std::vector<StepRecord> raw = {hour(0, 12, 100), hour(3600, 12, 200)};
  struct Case {
    std::vector<StepRecord> stored;
    bool want;
    const char* what;
  };
  // A day counts as consolidated only if each raw hour has a stored step with the same count and
  // sum. The counts 11 and 12 differ although the sums agree.
  const Case cases[] = {
      {{hour(0, 12, 100), hour(3600, 12, 200)}, true, "all hours held"},
      {{hour(0, 12, 100)}, false, "an hour missing"},
      {{hour(0, 12, 100), hour(3600, 11, 200)}, false, "a late row not yet consolidated"},
      {{hour(0, 12, 100), hour(3600, 12, 201)}, false, "a changed sum"},
      {{hour(0, 12, 100), hour(7200, 12, 200)}, false, "another hour"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_day_consolidated(raw, c.stored), c.want) << c.what;
  // Nothing is missing here, yet the answer is no: an empty day is not taken as proof.
  EXPECT_FALSE(plan_day_consolidated({}, {})) << "no raw rows";
  EXPECT_EQ(plan_day_rows(raw), 24u);
}

TEST(StepsToWrite, MissingAndChangedOnly) {
  const std::vector<StepRecord> computed = {hour(0, 1, 1), hour(3600, 2, 2), hour(7200, 3, 3)};
  // The stored step at 10800 has no computed partner and causes no write; 7200 differs in its sum.
  const std::vector<StepRecord> stored = {hour(0, 1, 1), hour(7200, 3, 4), hour(10800, 9, 9)};
  const std::vector<StepRecord> out = plan_steps_to_write(computed, stored, INT64_MIN);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].step, 3600);
  EXPECT_EQ(out[1].step, 7200);
  EXPECT_TRUE(plan_steps_to_write(computed, computed, INT64_MIN).empty()) << "idempotent";
}

TEST(StepsToWrite, CountsOnlyAfterRemovedDays) {
  StepRecord fewer_rated = hour(0, 12, 100);
  StepRecord stored = fewer_rated;
  stored.rated = 12;
  fewer_rated.rated = 11;  // its row before was removed
  StepRecord late = hour(3600, 13, 105);
  // Both steps lie before 7200, where a smaller rated count is no reason to write. Otherwise the
  // better stored step would be replaced by one computed from rows that lost their predecessor.
  const std::vector<StepRecord> out =
      plan_steps_to_write({fewer_rated, late}, {stored, hour(3600, 12, 100)}, 7200);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].step, 3600) << "only the step with a late row";
  // With no removed day recorded, no step lies before the limit, so all are compared in full.
  EXPECT_EQ(plan_counts_only_before(TableState{5, 0}), INT64_MIN);
  EXPECT_EQ(plan_counts_only_before(TableState{5, kDay}), kDay + 86400);
}

}  // namespace
