// Tests of the plotter's step source: the range query text over the step
// schema, and step rows read into rates and legend figures with sums past 2^64.
#include "plotter/step_source.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StepRangeQuery, TextAndRefusals) {
  char out[kStepQuerySize];
  ASSERT_EQ(
      step_range_query(out, sizeof out, "kelp", "ifInOctets", kSourceHour, 7, 1000000, 1086400), 0);
  EXPECT_STREQ(out,
               "SELECT `sum_counter`, `last_time`, `rated_counter`, `rated_seconds`, `rated`, "
               "`rate_sum`, `rate_max`, `rate_last` FROM `kelp_steps`.`ifInOctets_hour` WHERE "
               "`id`=7 AND `step` > 996400 AND `step` <= 1086400 ORDER BY `step` ASC");
  ASSERT_EQ(step_range_query(out, sizeof out, "kelp", "t", kSourceDay, 3, 0, 86400), 0);
  EXPECT_NE(std::string(out).find("FROM `kelp_steps`.`t_day` WHERE `id`=3 AND `step` > -86400 "),
            std::string::npos);
  EXPECT_EQ(step_range_query(out, sizeof out, "kelp", "t", kSourceRaw, 3, 0, 86400), -1);
  EXPECT_EQ(step_range_query(out, sizeof out, "kelp", std::string(61, 't').c_str(), kSourceHour, 3,
                             0, 86400),
            -1);
  EXPECT_EQ(step_range_query(out, 40, "kelp", "t", kSourceHour, 3, 0, 86400), -1);
}

struct StepRow {
  const char* sum;
  const char* rated_counter;
  const char* rated_seconds;
  const char* rated;
  const char* rate_sum;
  const char* rate_max;
  const char* rate_last;  // null: no row of the step has a rate
};

void add_row(StepFigures* f, const StepRow& r, float* rate) {
  const char* row[kStepQueryColumnCount] = {};
  row[kQuerySum] = r.sum;
  row[kQueryLastTime] = "3599";
  row[kQueryRatedCounter] = r.rated_counter;
  row[kQueryRatedSeconds] = r.rated_seconds;
  row[kQueryRated] = r.rated;
  row[kQueryRateSum] = r.rate_sum;
  row[kQueryRateMax] = r.rate_max;
  row[kQueryRateLast] = r.rate_last;
  *rate = step_row_add(f, row);
}

// Sums past 2^64 (what 2^32 rows of 64-bit differences may reach) are read
// exactly: the rate is the true rated sum per second, and the total is the
// raw rows' total (a sum of 64-bit differences, modulo 2^64).
TEST(StepRowAdd, SumsPast64Bits) {
  StepFigures f;
  f.factor = 8;
  float rate = 0;
  // 2^65 octets in 2^20 seconds: 2^45 per second, x 8.
  add_row(&f, {"36893488147419103237", "36893488147419103232", "1048576", "2", "10", "6", "4"},
          &rate);
  EXPECT_FLOAT_EQ(rate, 8.0f * 35184372088832.0f);
  // Without rated seconds the rate before is held.
  add_row(&f, {"18446744073709551615", "0", "0", "0", "0", "0", nullptr}, &rate);
  EXPECT_FLOAT_EQ(rate, 8.0f * 35184372088832.0f);
  add_row(&f, {"3", "100", "10", "1", "10", "10", "10"}, &rate);
  EXPECT_FLOAT_EQ(rate, 80.0f);
  EXPECT_FLOAT_EQ(f.line_max, 8.0f * 35184372088832.0f);
  const SeriesStats s = step_figures_stats(f);
  // 2^65 + 5 + 2^64 - 1 + 3 = 3 x 2^64 + 7: 7 modulo 2^64.
  EXPECT_EQ(s.total, 7u);
  EXPECT_FLOAT_EQ(s.max, 80.0f);
  EXPECT_FLOAT_EQ(s.avg, 20.0f / 3.0f * 8.0f);
  EXPECT_FLOAT_EQ(s.cur, 80.0f);
}

}  // namespace
