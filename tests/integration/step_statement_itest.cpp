// Tests of the step rows read by a prepared statement against the private
// MariaDB server: the same samples, figures, bookkeeping and traces as the text
// protocol's reader for step rows at the edges (sums past 2^64, no rated
// seconds, no rate, doubles of 17 digits and at the ends of their range, a
// last time past 32 bits), and nothing read or printed when the table is missing.
#include "plotter/step_statement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "tests/integration/harness.h"
#include "tests/plotter/diag_capture.h"

namespace {

constexpr int64_t kBase = 1700000000;

// One sample as read, its rate bit for bit.
struct Sample {
  int64_t counter;
  int64_t timestamp;
  uint32_t rate_bits;
  bool operator==(const Sample&) const = default;
};

std::vector<Sample> samples(const DataPoint* p) {
  std::vector<Sample> out;
  for (; p != nullptr; p = p->next) {
    uint32_t bits;
    memcpy(&bits, &p->rate, sizeof bits);
    out.push_back({p->counter, p->timestamp, bits});
  }
  return out;
}

void text_hook(DataPoint* p, MYSQL_ROW row, unsigned fields, void* context) {
  if (fields >= kStepQueryColumnCount) p->rate = step_row_add(static_cast<StepFigures*>(context), row);
}

// What one reader made of a query.
struct Read {
  int rc;
  std::vector<Sample> samples;
  StepFigures figures;
  PlotGeometry geo;
  std::string traces;
};

class StepStatementTest : public testing::Test {
 protected:
  // A table of this process's own: the tests of this file run at once.
  const std::string table_ = "`stmt" + std::to_string(getpid()) + "_steps_hour`";
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    use_test_database();
    ASSERT_EQ(db_connect("kelp", &conn_), 0);
    connected_ = true;
    run_sql("DROP TABLE IF EXISTS " + table_);
    // The layout kelpconsolidate gives a step table (sql/steps.sql).
    ASSERT_EQ(run_sql("CREATE TABLE " + table_ + " (`id` INT NOT NULL, `step` BIGINT NOT NULL, "
                      "`nrows` INT UNSIGNED NOT NULL, `sum_counter` DECIMAL(39,0) NOT NULL, "
                      "`first_time` BIGINT NOT NULL, `last_time` BIGINT NOT NULL, "
                      "`rated` INT UNSIGNED NOT NULL, `rated_counter` DECIMAL(39,0) NOT NULL, "
                      "`rated_seconds` BIGINT UNSIGNED NOT NULL, `rate_sum` DOUBLE NOT NULL, "
                      "`rate_max` DOUBLE NOT NULL, `rate_last` DOUBLE NULL, "
                      "PRIMARY KEY (`id`, `step`))"),
              0);
  }
  void TearDown() override {
    run_sql("DROP TABLE IF EXISTS " + table_);
    if (connected_) db_disconnect(&conn_);
    config.verbosity = 0;
  }

  // A step of id 1 at kBase + 3600 x k with the given column texts.
  void add_step(int k, const std::string& sum, const std::string& last_time,
                const std::string& rated, const std::string& rated_counter,
                const std::string& rated_seconds, const std::string& rate_sum,
                const std::string& rate_max, const std::string& rate_last) {
    const std::string step = std::to_string(kBase + 3600 * k);
    ASSERT_EQ(run_sql("INSERT INTO " + table_ + " VALUES (1, " + step + ", 12, " + sum + ", " +
                      step + ", " + last_time + ", " + rated + ", " + rated_counter + ", " +
                      rated_seconds + ", " + rate_sum + ", " + rate_max + ", " + rate_last + ")"),
              0);
  }

  // The step range query of id 1 over (begin, end] on the test table.
  std::string query(int64_t begin, int64_t end) {
    char q[kStepQuerySize];
    EXPECT_EQ(step_range_query(q, sizeof q, "kelp", "stmt_steps", kSourceHour, 1, begin, end), 0);
    std::string text = q;
    const std::string from = "`kelp_steps`.`stmt_steps_hour`";
    text.replace(text.find(from), from.size(), table_);
    return text;
  }

  Read read(const std::string& q, bool statement) {
    Read r{};
    r.geo.begin = kBase;
    r.geo.end = kBase + 100 * 3600;
    r.geo.timeoffset = r.geo.end;
    r.geo.scalex = 1;
    r.figures.factor = 8;
    DataPoint* head = nullptr;
    DiagCapture diag;
    EXPECT_TRUE(diag.ok());
    r.rc = statement ? step_statement_populate(q.c_str(), &conn_, &head, r.geo, &r.geo, &r.figures)
                     : populate_rows(q.c_str(), &conn_, &head, r.geo, &r.geo, text_hook, &r.figures);
    r.samples = samples(head);
    r.traces = diag.text();
    return r;
  }

  MYSQL conn_;
  bool connected_ = false;
};

TEST_F(StepStatementTest, SameAsTheTextProtocol) {
  // Sums past 2^64 and a rate of 17 digits.
  add_step(1, "36893488147419103237", std::to_string(kBase + 3599), "2", "36893488147419103232",
           "1048576", "100613.06333333334", "0.30000000000000004", "4.35");
  // No rated seconds (the rate is held), no rate of its own (NULL), the
  // largest 64-bit sum.
  add_step(2, "18446744073709551615", std::to_string(kBase + 7199), "0", "0", "0", "0", "0",
           "NULL");
  // Doubles at the ends of their range, the largest rated seconds.
  add_step(3, "3", std::to_string(kBase + 10799), "4294967295", "100", "18446744073709551615",
           "1.7976931348623157e308", "2.2250738585072014e-308", "4.9406564584124654e-324");
  // A last time past 32 bits, read as populate reads a time stamp.
  add_step(4, "9223372036854775808", "4294967396", "1", "7", "3", "0.1", "1e-5", "0.3333333333333333");

  for (int verbosity : {0, 3}) {
    config.verbosity = verbosity;
    const std::string q = query(kBase, kBase + 100 * 3600);
    const Read text = read(q, false);
    const Read bound = read(q, true);
    EXPECT_EQ(text.rc, 4) << verbosity;
    EXPECT_EQ(bound.rc, text.rc) << verbosity;
    EXPECT_EQ(bound.samples, text.samples) << verbosity;
    EXPECT_EQ(bound.traces, text.traces) << verbosity;
    EXPECT_EQ(bound.geo.datapoints, text.geo.datapoints);
    EXPECT_EQ(bound.geo.timeoffset, text.geo.timeoffset);
    EXPECT_EQ(bound.geo.end, text.geo.end);
    const StepFigures& a = text.figures;
    const StepFigures& b = bound.figures;
    EXPECT_TRUE(a.total == b.total);
    EXPECT_EQ(memcmp(&a.rate_sum, &b.rate_sum, sizeof a.rate_sum), 0) << a.rate_sum;
    EXPECT_EQ(a.rated, b.rated);
    EXPECT_EQ(memcmp(&a.max, &b.max, sizeof a.max), 0) << a.max;
    EXPECT_EQ(a.has_cur, b.has_cur);
    EXPECT_EQ(memcmp(&a.cur, &b.cur, sizeof a.cur), 0) << a.cur;
    EXPECT_EQ(memcmp(&a.held, &b.held, sizeof a.held), 0) << a.held;
    EXPECT_EQ(memcmp(&a.line_max, &b.line_max, sizeof a.line_max), 0) << a.line_max;
    if (verbosity == 3) {
      EXPECT_NE(bound.traces.find("  Retrieved 4 rows.\n"), std::string::npos) << bound.traces;
      EXPECT_NE(bound.traces.find("  Query String: " + q + "\n"), std::string::npos);
    }
  }
  // The samples themselves: the counter saturates as populate's, the time
  // stamp is cut to 32 bits.
  const Read bound = read(query(kBase, kBase + 100 * 3600), true);
  ASSERT_EQ(bound.samples.size(), 4u);
  EXPECT_EQ(bound.samples[0].counter, INT64_MAX);
  EXPECT_EQ(bound.samples[3].timestamp, 100);
  EXPECT_EQ(bound.figures.rated, 4294967298u);

  // An empty span: -1 from both, the same traces.
  config.verbosity = 3;
  const Read text_empty = read(query(kBase + 50 * 3600, kBase + 60 * 3600), false);
  const Read bound_empty = read(query(kBase + 50 * 3600, kBase + 60 * 3600), true);
  EXPECT_EQ(text_empty.rc, -1);
  EXPECT_EQ(bound_empty.rc, -1);
  EXPECT_EQ(bound_empty.traces, text_empty.traces);
}

// A missing step table: nothing read, nothing printed, so the caller's text
// query gives the message it always gave.
TEST_F(StepStatementTest, MissingTableIsNotRun) {
  config.verbosity = 3;
  std::string q = query(kBase, kBase + 3600);
  q.replace(q.find(table_), table_.size(), "`stmt_steps_none`");
  const Read bound = read(q, true);
  EXPECT_EQ(bound.rc, kStepStatementNotRun);
  EXPECT_TRUE(bound.samples.empty());
  EXPECT_EQ(bound.traces, "");
  EXPECT_EQ(bound.geo.datapoints, 0);
  // populate_steps then runs it as text: one "Query error." as before.
  config.verbosity = 0;
  PlotGeometry geo{};
  DataPoint* head = nullptr;
  SeriesStats stats{};
  float line_max = 1;
  DiagCapture diag;
  EXPECT_EQ(populate_steps(q.c_str(), &conn_, &head, geo, &geo, 8, &stats, &line_max), -1);
  EXPECT_EQ(diag.text(), "  Query error.\n");
  EXPECT_EQ(head, nullptr);
}

}  // namespace
