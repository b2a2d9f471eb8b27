// Tests of the plotter's sample retrieval against the private MariaDB server:
// the span of the range query, the newest-row fallback, the time-axis
// bookkeeping, the running row count, counter saturation, interface speeds and
// table names that try to leave their quotes.
#include "plotter/retrieval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "common/text.h"
#include "tests/integration/harness.h"
#include "tests/plotter/diag_capture.h"

namespace {

constexpr int64_t kBase = 1700000000;  // a span well away from any clock change

// Each test makes its own tables, adds rows at times relative to kBase, then runs populate through
// populate_range or populate_last and checks three things: the linked DataPoint list, the changes
// to geo_ and the captured diagnostic text. The calls share geo_ and conn_, so the order of reads
// inside a test matters.
class PlotRetrievalTest : public testing::Test {
 protected:
  // A failed ASSERT ends SetUp early, but GoogleTest still runs TearDown. connected_ is therefore
  // set only once db_connect has succeeded, so that TearDown never disconnects an unopened conn_.
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    use_test_database();
    diag_ = std::make_unique<DiagCapture>();
    ASSERT_TRUE(diag_->ok());
    ASSERT_EQ(db_connect("kelp", &conn_), 0);
    connected_ = true;
    geo_ = PlotGeometry{};
    geo_.begin = kBase;
    geo_.end = kBase + 1000;
    // Starting at the end of the span leaves room for the first series to pull timeoffset down to
    // begin or, with scalex, to its first row.
    geo_.timeoffset = geo_.end;
  }
  void TearDown() override {
    for (const std::string& t : tables_) run_sql("DROP TABLE IF EXISTS " + sql_identifier(t));
    if (connected_) db_disconnect(&conn_);
    diag_.reset();
    // config is global to the process, so a level of 3 left by one test would add trace lines to
    // the exact text the next one compares.
    config.verbosity = 0;
  }

  // A data table of the poller's shape, dropped after the test.
  void make_table(const std::string& name) {
    // Recorded before the CREATE, so that TearDown drops the table even when a later step fails.
    tables_.push_back(name);
    run_sql("DROP TABLE IF EXISTS " + sql_identifier(name));
    // The key is not unique, so several rows may share an id and a second, which
    // LargeSeriesLivesInTheStore relies on. The unsigned column can hold counters above INT64_MAX.
    ASSERT_EQ(run_sql("CREATE TABLE " + sql_identifier(name) +
                      " (`id` INT NOT NULL, `dtime` DATETIME NOT NULL, "
                      "`counter` BIGINT UNSIGNED NOT NULL, KEY (`id`, `dtime`, `counter`))"),
              0);
  }
  // The counter is passed as text and goes into the SQL unquoted, so a test can store values that
  // no int64_t holds.
  void add_row(const std::string& table, int id, int64_t t, const std::string& counter) {
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table) + " VALUES (" + std::to_string(id) +
                      ", FROM_UNIXTIME(" + std::to_string(t) + "), " + counter + ")"),
              0);
  }
  // Rows at `first`, `first` + step, ... for `count` rows.
  void add_rows(const std::string& table, int id, int64_t first, int64_t step, int count) {
    // The counter is the row's index, so three rows carry 0, 1 and 2.
    for (int k = 0; k < count; k++) add_row(table, id, first + k * step, std::to_string(k));
  }

  // geo_ is passed both as the geometry to read and as the one to update. What one call leaves in
  // end and datapoints thus shapes the next call's query and count. EXPECT is used because ASSERT
  // needs a function returning void.
  int populate_range(const std::string& table, int id, DataPoint** head) {
    char q[kQuerySize];
    EXPECT_EQ(range_query(q, sizeof q, table.c_str(), id, geo_.begin, geo_.end), 0);
    return populate(q, &conn_, head, geo_, &geo_);
  }
  int populate_last(const std::string& table, int id, DataPoint** head) {
    char q[kQuerySize];
    EXPECT_EQ(last_row_query(q, sizeof q, table.c_str(), id), 0);
    return populate(q, &conn_, head, geo_, &geo_);
  }

  std::string captured() { return diag_->text(); }

  // A null head gives an empty vector, so an unfilled series can be compared like any other.
  static std::vector<int64_t> times(const DataPoint* p) {
    std::vector<int64_t> out;
    for (; p != nullptr; p = p->next) out.push_back(p->timestamp);
    return out;
  }

  std::unique_ptr<DiagCapture> diag_;  // diag_stream while the test runs
  MYSQL conn_;
  bool connected_ = false;
  PlotGeometry geo_;
  std::vector<std::string> tables_;
};

// Of the five rows of id 5, those at -300 and 0 fall at or before begin and the one at +1300 lies
// after end, which leaves +300 and +1000. The row of id 6 is inside the span and must be left out
// by its id alone.
TEST_F(PlotRetrievalTest, SpanIsOpenAtBeginAndClosedAtEnd) {
  make_table("pdata_span");
  for (int64_t t : {kBase - 300, kBase, kBase + 300, kBase + 1000, kBase + 1300}) {
    add_row("pdata_span", 5, t, "7");
  }
  add_row("pdata_span", 6, kBase + 600, "7");
  DataPoint* head = nullptr;
  EXPECT_EQ(populate_range("pdata_span", 5, &head), 2);
  EXPECT_EQ(times(head), (std::vector<int64_t>{kBase + 300, kBase + 1000}));
  EXPECT_EQ(head->counter, 7);
  // Without scalex the offset goes to begin, not to the first row at kBase + 300.
  EXPECT_EQ(geo_.timeoffset, kBase);
  EXPECT_EQ(geo_.end, kBase + 1000);
  EXPECT_EQ(geo_.datapoints, 2);
}

TEST_F(PlotRetrievalTest, PopulateTracesAtTheirLevels) {
  make_table("pdata_trace");
  add_rows("pdata_trace", 1, kBase + 300, 300, 2);
  config.verbosity = 3;
  DataPoint* head = nullptr;
  char q[kQuerySize];
  ASSERT_EQ(range_query(q, sizeof q, "pdata_trace", 1, geo_.begin, geo_.end), 0);
  EXPECT_EQ(populate(q, &conn_, &head, geo_, &geo_), 2);
  EXPECT_EQ(captured(), std::string("Populating (populate).\n  Query String: ") + q +
                            "\n  Retrieved 2 rows.\n  2 Data Points in 1000 Seconds.\n");
  EXPECT_STREQ(q,
               "SELECT `counter`, UNIX_TIMESTAMP(`dtime`) FROM `pdata_trace` WHERE `dtime` > "
               "FROM_UNIXTIME(1700000000) AND `dtime` <= FROM_UNIXTIME(1700001000) AND `id`=1 "
               "ORDER BY `dtime` ASC");
}

TEST_F(PlotRetrievalTest, OlderRowsOnlyFallBackToTheNewest) {
  make_table("pdata_old");
  add_rows("pdata_old", 3, kBase - 900, 300, 3);  // up to kBase - 300
  config.verbosity = 3;
  DataPoint* head = nullptr;
  EXPECT_EQ(populate_range("pdata_old", 3, &head), -1);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(captured(), std::string("Populating (populate).\n  Query String: ") +
                            [&] {
                              // The query is rebuilt from geo_ after the call, so the texts agree
                              // only if the empty read left begin and end unchanged.
                              char q[kQuerySize];
                              range_query(q, sizeof q, "pdata_old", 3, geo_.begin, geo_.end);
                              return std::string(q);
                            }() +
                            "\n  Retrieved 0 rows.\n  No Data Points 0 in 1000 Seconds.\n");
  EXPECT_EQ(populate_last("pdata_old", 3, &head), 1);
  EXPECT_EQ(times(head), (std::vector<int64_t>{kBase - 300}));
  EXPECT_EQ(geo_.timeoffset, kBase);
}

// The order of the three reads is the point. The first series cuts end to +900, so the second
// query stops there and returns 200 to 900, eight rows of its ten. The offset keeps the smallest
// first row, going from +300 to +200.
TEST_F(PlotRetrievalTest, ScalexMovesTimeoffsetAndEnd) {
  make_table("pdata_sx");
  add_rows("pdata_sx", 1, kBase + 300, 100, 7);   // 300 .. 900
  add_rows("pdata_sx", 2, kBase + 200, 100, 10);  // 200 .. 1100, cut at the new end
  add_row("pdata_sx", 3, kBase - 100, "1");       // only before begin
  geo_.scalex = 1;
  DataPoint* a = nullptr;
  DataPoint* b = nullptr;
  DataPoint* c = nullptr;
  EXPECT_GT(populate_range("pdata_sx", 1, &a), 0);
  EXPECT_EQ(geo_.timeoffset, kBase + 300);
  EXPECT_EQ(geo_.end, kBase + 900);
  EXPECT_GT(populate_range("pdata_sx", 2, &b), 0);
  EXPECT_EQ(geo_.timeoffset, kBase + 200);
  EXPECT_EQ(times(b).back(), kBase + 900);  // the range ended where the first series did
  EXPECT_EQ(times(b).size(), 8u);
  EXPECT_GT(populate_last("pdata_sx", 3, &c), 0);
  EXPECT_EQ(geo_.timeoffset, kBase + 200);  // a first row at or before begin moves nothing
  // Unlike the offset, end does follow the last row even when that row lies before begin.
  EXPECT_EQ(geo_.end, kBase - 100);
}

TEST_F(PlotRetrievalTest, DatapointsRunAcrossSeries) {
  make_table("pdata_count");
  add_rows("pdata_count", 1, kBase + 10, 10, 10);
  add_rows("pdata_count", 2, kBase + 10, 10, 12);
  DataPoint* a = nullptr;
  DataPoint* b = nullptr;
  EXPECT_EQ(populate_range("pdata_count", 1, &a), 10);
  config.verbosity = 3;
  // The return value is the running total, 10 + 12 = 22, while the list of this series holds only
  // its own 12 nodes.
  EXPECT_EQ(populate_range("pdata_count", 2, &b), 22);
  EXPECT_NE(captured().find("  22 Data Points in 1000 Seconds.\n"), std::string::npos)
      << captured();
  EXPECT_EQ(times(b).size(), 12u);
}

// 18446744073709551615 is the largest unsigned 64-bit value and is clamped to INT64_MAX. The
// second row is exactly INT64_MAX and must come through unchanged.
TEST_F(PlotRetrievalTest, CountersSaturateAndAppend) {
  make_table("pdata_big");
  add_row("pdata_big", 1, kBase + 100, "18446744073709551615");
  add_row("pdata_big", 1, kBase + 200, "9223372036854775807");
  add_row("pdata_big", 1, kBase + 300, "0");
  DataPoint* head = nullptr;
  EXPECT_EQ(populate_range("pdata_big", 1, &head), 3);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->counter, INT64_MAX);
  EXPECT_EQ(head->next->counter, INT64_MAX);
  EXPECT_EQ(head->next->next->counter, 0);
  // A second populate into the same head appends behind the last node.
  EXPECT_EQ(populate_last("pdata_big", 1, &head), 4);
  // The newest row is already in the list and appears twice, because appending does not remove
  // duplicates.
  EXPECT_EQ(times(head), (std::vector<int64_t>{kBase + 100, kBase + 200, kBase + 300, kBase + 300}));
}

// Counters take their base from the prefix, so 0x1F is 31 and 017 is octal, 8 + 7 = 15. Timestamps
// are read as decimal, so the same 017 gives 17. Text without digits and a null column give 0, and
// counters out of range stop at the int64_t limits.
TEST_F(PlotRetrievalTest, ColumnReading) {
  struct {
    const char* text;
    int64_t counter;
  } cases[] = {{"0x1F", 31},   {"017", 15},  {"42", 42},
               {"-5", -5},     {"abc", 0},   {"18446744073709551615", INT64_MAX},
               {"-99999999999999999999", INT64_MIN}};
  for (const auto& c : cases) EXPECT_EQ(read_counter(c.text), c.counter) << c.text;
  EXPECT_EQ(read_counter(nullptr), 0);
  EXPECT_EQ(read_timestamp("1700000000"), 1700000000);
  EXPECT_EQ(read_timestamp("017"), 17);
  EXPECT_EQ(read_timestamp("x"), 0);
}

TEST_F(PlotRetrievalTest, QueryAndTableFailures) {
  DataPoint* head = nullptr;
  EXPECT_EQ(populate("SELECT `counter` FROM `pdata_no_such_table`", &conn_, &head, geo_, &geo_), -1);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(captured(), "  Query error.\n");
  // A statement without a result set cannot be taken as rows.
  make_table("pdata_fail");
  EXPECT_EQ(populate("DELETE FROM `pdata_fail`", &conn_, &head, geo_, &geo_), -1);
  // The first line is still that of the refused SELECT above. The DELETE itself runs and fails
  // only when its rows are fetched.
  EXPECT_EQ(captured(), "  Query error.\n  Retrieval error.\n");
  char q[kQuerySize];
  EXPECT_EQ(range_query(q, sizeof q, std::string(600, 'x').c_str(), 1, 0, 1), -1);
  EXPECT_EQ(last_row_query(q, sizeof q, std::string(600, 'x').c_str(), 1), -1);
}

TEST_F(PlotRetrievalTest, InterfaceSpeed) {
  // The interface table is not one of tables_, so TearDown does not clean it and the test removes
  // its own ids before and after. 990002 is never inserted, which makes it the unknown interface
  // that gives -1.
  run_sql("DELETE FROM `interface` WHERE `id` IN (990001, 990002)");
  ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`) VALUES (990001, 100000000)"), 0);
  config.verbosity = 3;
  EXPECT_EQ(intSpeed(&conn_, 990001), 100000000);
  EXPECT_EQ(captured(),
            "Fetching interface speed (intSpeed).\n"
            "Query String: SELECT `speed` FROM `interface` WHERE `id`=990001\n");
  EXPECT_EQ(intSpeed(&conn_, 990002), -1);
  run_sql("DELETE FROM `interface` WHERE `id` IN (990001, 990002)");
}

// The two tables hold 111 and 222, so the counter read shows which one was selected. The backtick
// in the second name must be escaped by the query builders as well as by sql_identifier.
TEST_F(PlotRetrievalTest, QuotedNamesSelectExactlyTheirTable) {
  make_table("pdata_sentinel");
  add_row("pdata_sentinel", 1, kBase + 100, "111");
  make_table("pdata_ev`il");
  add_row("pdata_ev`il", 1, kBase + 100, "222");
  DataPoint* head = nullptr;
  EXPECT_EQ(populate_range("pdata_ev`il", 1, &head), 1);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->counter, 222);
  // Each name closes the quote early and goes on with SQL of its own. Quoted properly, the whole
  // string is one name that matches no table, hence -1 from both queries. The final check that the
  // sentinel still holds its single 111 shows that nothing was dropped or deleted.
  const char* hostile[] = {
      "pdata_sentinel` WHERE 1; DROP TABLE `pdata_sentinel",
      "pdata_x` UNION SELECT `counter`, 1 FROM `pdata_sentinel` -- ",
      "pdata_sentinel`; DELETE FROM `pdata_sentinel",
  };
  for (const char* name : hostile) {
    DataPoint* h = nullptr;
    EXPECT_EQ(populate_range(name, 1, &h), -1) << name;
    EXPECT_EQ(populate_last(name, 1, &h), -1) << name;
    EXPECT_EQ(h, nullptr) << name;
  }
  auto rows = query_rows("SELECT `counter` FROM `pdata_sentinel`");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "111");
}

TEST_F(PlotRetrievalTest, DumpSeries) {
  make_table("pdata_dump");
  add_row("pdata_dump", 1, kBase + 100, "5");
  add_row("pdata_dump", 1, kBase + 400, "6");
  DataPoint* head = nullptr;
  ASSERT_EQ(populate_range("pdata_dump", 1, &head), 2);
  // Only the first node is filled in by hand, so the second line of the dump shows the zeros that
  // populate leaves in rate, x and y.
  head->rate = 1.5f;
  head->x = 3;
  head->y = 4;
  dump_series(head);
  EXPECT_EQ(captured(),
            "Dumping data:\n"
            "  [1] Count: 5 TS: 1700000100 Rate: 1.500 X: 3 Y: 4\n"
            "  [2] Count: 6 TS: 1700000400 Rate: 0.000 X: 0 Y: 0\n");
}

TEST_F(PlotRetrievalTest, LargeSeriesLivesInTheStore) {
  make_table("pdata_large");
  // seq % 1000 + 1 keeps every row within kBase + 1 to kBase + 1000, inside the span, with 100
  // rows on each second.
  ASSERT_EQ(run_sql("INSERT INTO `pdata_large` SELECT 1, FROM_UNIXTIME(1700000000 + `seq` % 1000 + 1), "
                    "`seq` FROM seq_0_to_99999"),
            0);
  DataPoint* head = nullptr;
  EXPECT_EQ(populate_range("pdata_large", 1, &head), 100000);
  // Walking the list checks the nodes themselves, apart from the count that populate returns.
  size_t n = 0;
  for (const DataPoint* p = head; p != nullptr; p = p->next) n++;
  EXPECT_EQ(n, 100000u);
}

// Takes the place of datapoint_alloc in the child process of the test below, so the parent keeps
// its real allocator.
DataPoint* no_memory() { return nullptr; }

TEST_F(PlotRetrievalTest, FailedAllocationEndsTheRun) {
  make_table("pdata_nomem");
  add_row("pdata_nomem", 1, kBase + 100, "5");
  char q[kQuerySize];
  ASSERT_EQ(range_query(q, sizeof q, "pdata_nomem", 1, geo_.begin, geo_.end), 0);
  // The connection is closed before the death test starts its child, which opens one of its own,
  // so the two processes never share a socket. Clearing connected_ keeps TearDown from closing it
  // again.
  db_disconnect(&conn_);
  connected_ = false;
  // EXPECT_EXIT matches the child's stderr, so diag_stream is pointed there instead of at the
  // capture. Exit code 3 would mean that the child could not connect and 0 that populate returned;
  // only 255 shows that populate itself ended the run.
  EXPECT_EXIT(
      {
        diag_stream = stderr;
        MYSQL conn;
        if (db_connect("kelp", &conn) != 0) exit(3);
        datapoint_alloc = no_memory;
        DataPoint* head = nullptr;
        populate(q, &conn, &head, geo_, &geo_);
        exit(0);
      },
      testing::ExitedWithCode(255), "  Fatal malloc error in populate.\n");
}

}  // namespace
