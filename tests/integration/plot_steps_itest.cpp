// Tests of the plotter's step source (-s) against the private MariaDB server:
// a day's graph reads raw rows, a year's graph the day steps kelpconsolidate
// wrote, each with its legend figures stated here; without -s the year is
// read from raw rows as always; missing steps fall back to raw rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/db_session.h"
#include "plotter/step_source.h"
#include "tests/integration/harness.h"

namespace {

constexpr int64_t kBase = 1735689600;  // 2025-01-01 00:00 UTC, a day boundary
constexpr int64_t kDay = 86400;
constexpr int64_t kRows = 366 * 288;   // rows at kBase + 300 * seq, seq 1..kRows

// The rate of row `seq` in bps: its counter is 300 times it.
int64_t rate_of(int64_t seq) { return (seq * 37) % 100 + 1; }

class PlotStepsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    const std::string common = "Interval\t300\nDB_Host\tlocalhost\nDB_Database\tkelp\n";
    ASSERT_EQ(write_file(dir_.file("consolidate.conf"),
                         common + "DB_User\tkelpconsolidate\nDB_Pass\tkelpconsolidate\n"),
              0);
    ASSERT_EQ(write_file(dir_.file("web.conf"), common + "DB_User\tkelpweb\nDB_Pass\tkelpweb\n"),
              0);
  }

  // The table `name` with one id's rows, `rows` of them.
  void fill(const std::string& name, int64_t rows) {
    table_ = name;
    run_sql("DROP TABLE IF EXISTS " + sql_identifier(table_));
    ASSERT_EQ(run_sql("CREATE TABLE " + sql_identifier(table_) + " LIKE `traffic`"), 0);
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table_) + " SELECT 1, FROM_UNIXTIME(" +
                      std::to_string(kBase) + " + 300 * seq), 300 * ((seq * 37) % 100 + 1) " +
                      "FROM seq_1_to_" + std::to_string(rows)),
              0);
  }
  void TearDown() override {
    if (!table_.empty()) run_sql("DROP TABLE IF EXISTS " + sql_identifier(table_));
  }

  RunResult plot(int64_t begin, int64_t end, bool steps) {
    std::vector<std::string> args = {"-v", "-c", dir_.file("web.conf"), "-o", dir_.file("g.png"),
                                     "-t", table_, "-i", "1"};
    if (steps) args.push_back("-s");
    args.push_back(std::to_string(begin));
    args.push_back(std::to_string(end));
    RunOptions opt;
    opt.timeout_seconds = 90;
    return run_program(bin_dir() + "/kelpplot", args, opt);
  }

  TempDir dir_;
  std::string table_;
};

TEST(PlotSource, RowsPerPixelColumn) {
  struct Case {
    int64_t span;
    int32_t xplot;
    PlotSource want;
    const char* what;
  };
  const Case cases[] = {
      {kDay, 500, kSourceRaw, "a day: 0.58 raw rows per column"},
      {7 * kDay, 500, kSourceHour, "a week: 4.03 raw, 0.34 hour steps"},
      {31 * kDay, 500, kSourceHour, "31 days: 1.49 hour steps"},
      {31 * kDay, 400, kSourceDay, "31 days narrow: 1.86 hour steps"},
      {365 * kDay, 500, kSourceDay, "a year: 17.5 hour, 0.73 day steps"},
      {7 * kDay, 4096, kSourceRaw, "a week, wide: 0.49 raw"},
      {3650 * kDay, 500, kSourceDay, "ten years: day steps at 7.3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plot_source_for(kBase, kBase + c.span, c.xplot, 300), c.want) << c.what;
}

TEST_F(PlotStepsTest, ADayReadsRawRowsAndAYearReadsDaySteps) {
  fill("steps_plot", kRows);
  RunOptions opt;
  opt.timeout_seconds = 90;
  const RunResult c = run_program(bin_dir() + "/kelpconsolidate",
                                  {"-c", dir_.file("consolidate.conf"), "-t", table_}, opt);
  ASSERT_TRUE(c.exited && c.exit_code == 0) << c.err;

  // A day, (kBase + 200 days, + 1 day]: 288 raw rows (seq 57601..57888); the
  // first has no rate; rates run 1..100 bps.
  const int64_t day_begin = kBase + 200 * kDay;
  const RunResult day = plot(day_begin, day_begin + kDay, true);
  ASSERT_TRUE(day.exited && day.exit_code == 0) << day.err;
  EXPECT_NE(day.err.find("  Source: raw rows of steps_plot (0.58 rows per pixel column).\n"),
            std::string::npos)
      << day.err;
  EXPECT_NE(day.err.find("  Retrieved 288 rows.\n"), std::string::npos) << day.err;
  // Max 100 bps, avg of the 287 rated rows 50.67 bps, cur (seq 57888) 57 bps,
  // total of 288 rows x 300 x rate = 4,374,000 (4.4 M).
  int64_t day_sum = 0;
  for (int64_t seq = 57601; seq <= 57888; seq++) day_sum += rate_of(seq);
  EXPECT_EQ(day_sum * 300, 4374000);
  EXPECT_NE(day.err.find("  Legend: steps_plot1       Max:  100.00bps Avg:   50.67bps Cur:   "
                         "57.00bps [  4.4 M]\n"),
            std::string::npos)
      << day.err;

  // A year, (kBase + 1 day, kBase + 366 days]: the 366 day steps from
  // kBase + 1 day on (the last holds one row): 365 * 288 + 1 raw rows, seq
  // 288..105408 (the first step starts with the row at kBase + 1 day).
  const int64_t year_begin = kBase + kDay;
  const int64_t year_end = kBase + 366 * kDay;
  const RunResult year = plot(year_begin, year_end, true);
  ASSERT_TRUE(year.exited && year.exit_code == 0) << year.err;
  EXPECT_NE(year.err.find("  Source: day steps of steps_plot (0.73 rows per pixel column, "
                          "210.24 raw).\n"),
            std::string::npos)
      << year.err;
  EXPECT_NE(year.err.find("  Retrieved 366 rows.\n"), std::string::npos) << year.err;
  // Max 100 bps (the largest raw row's rate, not the largest day mean), avg
  // the mean of all 105,121 rows' rates 50.50 bps, cur the last row's 97 bps,
  // total 300 x the sum of their rates = 1,592,585,100 (1.6 G).
  int64_t sum = 0;
  for (int64_t seq = 288; seq <= kRows; seq++) sum += rate_of(seq);
  EXPECT_EQ(sum * 300, 1592585100);
  EXPECT_EQ(rate_of(kRows), 97);
  EXPECT_NE(year.err.find("  Legend: steps_plot1       Max:  100.00bps Avg:   50.50bps Cur:   "
                          "97.00bps [  1.6 G]\n"),
            std::string::npos)
      << year.err;

  // Without -s the year is read from its raw rows, with no source trace.
  const RunResult raw = plot(year_begin, year_end, false);
  ASSERT_TRUE(raw.exited && raw.exit_code == 0) << raw.err;
  EXPECT_NE(raw.err.find("  Retrieved 105120 rows.\n"), std::string::npos) << raw.err;
  EXPECT_EQ(raw.err.find("Source:"), std::string::npos) << raw.err;
}

TEST_F(PlotStepsTest, WithoutStepsTheYearIsReadFromRawRows) {
  // No kelpconsolidate run for this table: its step table is missing.
  fill("steps_plot_nosteps", 2000);
  const RunResult r = plot(kBase, kBase + 365 * kDay, true);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_NE(r.err.find("  Source: raw rows of steps_plot_nosteps (no day steps of id 1).\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  Retrieved 2000 rows.\n"), std::string::npos) << r.err;
}

}  // namespace
