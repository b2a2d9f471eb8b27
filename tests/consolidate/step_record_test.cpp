// Tests of the step records: per-row rates under the skew rules, steps built
// from raw rows, and day steps merged from hour steps equal to day steps built
// from the same rows.
#include "consolidate/step_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how raw counter rows are gathered into step records and how short steps merge into longer
// ones. Most tests share one list of rows, so a change to it moves the expected figures in several
// places. With an interval of 300 s and the factors 1.5 and 0.75, a gap is rated from 225 to 450
// s, both ends included.
const RateRules kRules{300, 1.5f, 0.75f};

TEST(RowRate, SkewRulesAsThePlotter) {
  struct Case {
    int64_t elapsed;
    int has_rate;
    const char* what;
  };
  const Case cases[] = {
      {300, 1, "on time"},         {450, 1, "at the high slop"}, {451, 0, "past the high slop"},
      {225, 1, "at the low slop"}, {224, 0, "below the low slop"}, {0, 0, "no time between"},
  };
  for (const Case& c : cases) {
    double rate = -1;
    // The counter is already the growth since the row before, so 3000 over 300 s must come out as
    // a rate of 10.
    EXPECT_EQ(row_rate(3000, c.elapsed, kRules, &rate), c.has_rate) << c.what;
    if (c.has_rate) {
      EXPECT_DOUBLE_EQ(rate, 3000.0 / static_cast<double>(c.elapsed)) << c.what;
    }
  }
}

TEST(StepFloor, NegativeAndBoundaries) {
  EXPECT_EQ(step_floor(7200, 3600), 7200);
  EXPECT_EQ(step_floor(7199, 3600), 3600);
  // Rounding goes toward minus infinity: plain integer division would turn -1 / 3600 into 0 and
  // put the time in the step after its own.
  EXPECT_EQ(step_floor(-1, 3600), -3600);
}

// Rows every 300 s from 3000 (so the first row at 3600 has one before it), a
// gap of 900 s (skewed) and a repeated time stamp.
std::vector<RawRow> sample_rows() {
  return {{3300, 10},  {3600, 300}, {3900, 600}, {7200, 900},
          {7500, 300}, {7500, 5},   {7800, 600}, {90000, 77}};
}

TEST(StepsFromRows, FiguresPerStep) {
  // Steps start at 3600, so the row at 3300 makes no record but still gives the row at 3600 its
  // 300 s.
  const std::vector<StepRecord> steps = steps_from_rows(4, sample_rows(), 3600, 3600, kRules);
  ASSERT_EQ(steps.size(), 3u);
  const StepRecord& a = steps[0];  // 3600, 3900: both rated (300 s)
  EXPECT_EQ(a.step, 3600);
  EXPECT_EQ(a.nrows, 2u);
  EXPECT_EQ(a.sum_counter, 900u);
  EXPECT_EQ(a.first_time, 3600);
  EXPECT_EQ(a.last_time, 3900);
  EXPECT_EQ(a.rated, 2u);
  EXPECT_EQ(a.rated_seconds, 600u);
  EXPECT_DOUBLE_EQ(a.rate_sum, 1.0 + 2.0);
  EXPECT_DOUBLE_EQ(a.rate_max, 2.0);
  EXPECT_DOUBLE_EQ(a.rate_last, 2.0);
  const StepRecord& b = steps[1];  // 7200 skewed (3300 s), 7500 rated, 7500 again none, 7800 rated
  EXPECT_EQ(b.step, 7200);
  EXPECT_EQ(b.nrows, 4u);
  EXPECT_EQ(b.sum_counter, 1805u);
  EXPECT_EQ(b.rated, 2u);
  // Only rated rows count: 300 + 600, without the 900 after the gap and the 5 at the repeated
  // time.
  EXPECT_EQ(b.rated_counter, 900u);
  EXPECT_EQ(b.rated_seconds, 600u);
  EXPECT_DOUBLE_EQ(b.rate_max, 2.0);
  const StepRecord& c = steps[2];  // one row, far after: no rate
  EXPECT_EQ(c.nrows, 1u);
  EXPECT_FALSE(c.has_last);
  // Set to 1 first, so the check below proves that step_rate clears it.
  int has_rate = 1;
  EXPECT_EQ(step_rate(c, &has_rate), 0.0);
  EXPECT_EQ(has_rate, 0);
  // 900 counted over 600 rated seconds, and also the mean of the rates 1.0 and 2.0, since both
  // rows cover 300 s.
  EXPECT_DOUBLE_EQ(step_rate(b, &has_rate), 1.5);
  EXPECT_EQ(has_rate, 1);
}

TEST(StepsFromRows, SumsAreExactPast64Bits) {
  // Two rows of 2^64 - 1 sum to 2^65 - 2, in the hour and in the day merged from hours.
  const std::vector<RawRow> rows = {{3600, UINT64_MAX}, {3900, UINT64_MAX}, {7200, 2}};
  const std::vector<StepRecord> hours = steps_from_rows(1, rows, 3600, 0, kRules);
  ASSERT_EQ(hours.size(), 2u);
  EXPECT_EQ(step_sum_text(hours[0].sum_counter), "36893488147419103230");
  EXPECT_EQ(step_sum_text(hours[0].rated_counter), "18446744073709551615")
      << "the first row has no rate";
  // The day adds the 2 of the third row: 2^65 - 2 + 2 = 2^65.
  const std::vector<StepRecord> days = merge_steps(hours, 86400);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(step_sum_text(days[0].sum_counter), "36893488147419103232");
}

TEST(StepSum, TextRoundTripAndRefusals) {
  const struct {
    const char* text;
    int result;
  } cases[] = {
      {"0", 0},
      {"18446744073709551616", 0},
      {"340282366920938463463374607431768211455", 0},
      {"340282366920938463463374607431768211456", -1},
      {"", -1},
      {"-1", -1},
      {"1.5", -1},
      {"12a", -1},
      {" 1", -1},
  };
  for (const auto& c : cases) {
    // Starting at 1 shows that "0" is really written. The third text is 2^128 - 1, the largest
    // sum; the fourth is one more and must be refused, not wrapped to 0.
    StepSum v = 1;
    EXPECT_EQ(parse_step_sum(c.text, &v), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(step_sum_text(v), c.text);
    }
  }
  StepSum v = 0;
  EXPECT_EQ(parse_step_sum(nullptr, &v), -1);
  EXPECT_TRUE(kStepSumMax == ~StepSum{0});
}

TEST(MergeSteps, DayFromHoursEqualsDayFromRows) {
  const std::vector<RawRow> rows = sample_rows();
  const std::vector<StepRecord> hours = steps_from_rows(4, rows, 3600, 0, kRules);
  const std::vector<StepRecord> merged = merge_steps(hours, 86400);
  // The row at 90000 lies past 86400, so two days are compared.
  const std::vector<StepRecord> direct = steps_from_rows(4, rows, 86400, 0, kRules);
  ASSERT_EQ(merged.size(), direct.size());
  for (size_t i = 0; i < merged.size(); i++)
    EXPECT_TRUE(step_equal(merged[i], direct[i])) << "day " << merged[i].step;
}

TEST(StepEqual, EveryFigureCounts) {
  // The step at 7200 ends in a rated row, so clearing has_last below is a real change.
  const StepRecord base = steps_from_rows(4, sample_rows(), 3600, 3600, kRules)[1];
  std::vector<StepRecord> changed(6, base);
  changed[0].nrows++;
  changed[1].sum_counter++;
  changed[2].rated_seconds++;
  changed[3].rate_sum *= 1.001;
  changed[4].has_last = false;
  changed[5].last_time++;
  for (size_t i = 0; i < changed.size(); i++) EXPECT_FALSE(step_equal(base, changed[i])) << i;
  // Rates are doubles whose sums can round differently by order of adding: a relative difference
  // of 1e-12 is equal, 1e-3 is not.
  StepRecord rounded = base;
  rounded.rate_sum *= 1 + 1e-12;
  EXPECT_TRUE(step_equal(base, rounded));
}

}  // namespace
