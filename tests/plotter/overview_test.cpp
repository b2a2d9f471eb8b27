// Tests of the overview's figures: rates, percentile and recency of one
// interface's rows, the query texts, and the answer's text.
#include "plotter/overview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"

namespace {

// Checks the figures behind the overview, from counter rows to the finished JSON text. The fixture
// sets the default configuration, whose 300 second interval fits the spacing of the generated
// rows, and owns the nodes that rows() links; the returned list is valid only until the next
// rows() call. A row's counter is the amount for its interval, so its rate is counter times factor
// / 300, and the first row gives no rate because nothing precedes it. The remaining tests cover
// recency, query building, the answer's text and the status words without the fixture.
class OverviewTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);  // Interval 300, slops 3.0 and 0.5
  }
  // Rows every 300 s from 1000 with the given counters.
  DataPoint* rows(const std::vector<int64_t>& counters) {
    nodes_.assign(counters.size(), DataPoint{});
    for (size_t k = 0; k < counters.size(); k++) {
      nodes_[k].counter = counters[k];
      nodes_[k].timestamp = 1000 + 300 * static_cast<int64_t>(k);
      nodes_[k].next = k + 1 < counters.size() ? &nodes_[k + 1] : nullptr;
    }
    return nodes_.data();
  }
  std::vector<DataPoint> nodes_;
};

// The raw rows newer than an id's hour steps: the newest rate and row are
// theirs, the max takes them in, the steps' percentile stays.
TEST_F(OverviewTest, RowsPastTheStepsGiveTheNewestRate) {
  // These figures stand for 25 rows already summarised, the newest at time 1000. A tail is used
  // only if it contains that row, which links the two and gives no rate of its own.
  OverviewFigures steps{};
  steps.steps = 1;
  steps.rows = 25;
  steps.cur = 10;
  steps.max = 50;
  steps.pct = 40;
  steps.last = 1000;
  struct Row {
    const char* name;
    std::vector<int64_t> counters;  // rows every 300 s from `first`
    int64_t first;
    float cur, max;
    int64_t rows, last;
  } table[] = {
      {"no newer row: the steps' figures", {3000}, 1000, 10, 50, 25, 1000},
      {"two newer rows", {3000, 6000, 30000}, 1000, 100, 100, 27, 1600},
      {"a smaller newer rate keeps the steps' max", {3000, 3000}, 1000, 10 * 1.0f, 50, 26, 1300},
      {"the steps' newest row missing: the steps' figures", {3000, 6000}, 1300, 10, 50, 25, 1000},
  };
  // In the second case the rows at 1300 and 1600 give 6000 / 300 = 20 and 30000 / 300 = 100. So
  // cur and max become 100, the row count 25 + 2 = 27 and last 1600, while pct stays 40.
  for (const Row& row : table) {
    std::vector<DataPoint> tail;
    for (size_t k = 0; k < row.counters.size(); k++) {
      DataPoint p{};
      p.counter = row.counters[k];
      p.timestamp = row.first + 300 * static_cast<int64_t>(k);
      tail.push_back(p);
    }
    const OverviewFigures f = overview_with_tail(steps, &tail, 1);
    EXPECT_FLOAT_EQ(f.cur, row.cur) << row.name;
    EXPECT_FLOAT_EQ(f.max, row.max) << row.name;
    EXPECT_FLOAT_EQ(f.pct, 40) << row.name;
    EXPECT_EQ(f.rows, row.rows) << row.name;
    EXPECT_EQ(f.last, row.last) << row.name;
    EXPECT_EQ(f.steps, 1) << row.name;
  }
}

// With factor 8, the counters 3000, 6000 and 30000 give 80, 160 and 800. In the third case 20 rows
// give 19 rates, eighteen of 1 and one of 100; the 95th percentile lands on a 1 while max and cur
// report 100.
TEST_F(OverviewTest, FiguresOfOneInterface) {
  struct Row {
    const char* name;
    std::vector<int64_t> counters;
    int32_t factor, percentile;
    float cur, max, pct;
    int64_t rows, last;
  } table[] = {
      {"one row: no rate", {3000}, 1, 95, 0, 0, 0, 1, 1000},
      {"rates of the last rows", {3000, 3000, 6000, 30000}, 8, 95, 800, 800, 800, 4, 1900},
      {"the percentile skips the largest", {300, 300, 300, 300, 300, 300, 300, 300, 300, 300,
                                           300, 300, 300, 300, 300, 300, 300, 300, 300, 30000},
       1, 95, 100, 100, 1, 20, 1000 + 300 * 19},
      {"percentile 0 reads 95", {300, 600, 900}, 1, 0, 3, 3, 3, 3, 1600},
  };
  for (const Row& r : table) {
    const OverviewFigures f = overview_figures(rows(r.counters), r.factor, r.percentile);
    EXPECT_EQ(f.cur, r.cur) << r.name;
    EXPECT_EQ(f.max, r.max) << r.name;
    EXPECT_EQ(f.pct, r.pct) << r.name;
    EXPECT_EQ(f.rows, r.rows) << r.name;
    EXPECT_EQ(f.last, r.last) << r.name;
  }
}

// The bound is inclusive: a row at 100 seen at 1000 is exactly 900 old and still recent, one at 99
// is not. A last time of 0 means there is no row.
TEST(OverviewRecentTest, WithinTheGapBound) {
  EXPECT_EQ(overview_recent(0, 1000, 900), 0);  // no row at all
  EXPECT_EQ(overview_recent(100, 1000, 900), 1);
  EXPECT_EQ(overview_recent(99, 1000, 900), 0);
}

TEST(OverviewQueryTest, TextsAndBackquotes) {
  char q[kOverviewQuerySize];
  const int32_t ids[] = {3, 7, -1};
  // A backquote inside the table name is doubled, so it cannot end the quoted identifier. The
  // start of the range is exclusive and the end inclusive, so adjoining ranges do not count a row
  // twice.
  ASSERT_EQ(overview_range_query(q, sizeof q, "in`x", ids, 3, 10, 20), 0);
  EXPECT_STREQ(q,
               "SELECT `id`, `counter`, UNIX_TIMESTAMP(`dtime`) FROM `in``x` WHERE `id` IN "
               "(3,7,-1) AND `dtime` > FROM_UNIXTIME(10) AND `dtime` <= FROM_UNIXTIME(20) "
               "ORDER BY `id`, `dtime`");
  EXPECT_EQ(overview_range_query(q, sizeof q, "t", ids, 0, 10, 20), -1);  // no id
  EXPECT_EQ(overview_range_query(q, 40, "t", ids, 1, 10, 20), -1);       // does not fit
  // A full batch of the largest ids fits.
  std::vector<int32_t> batch(kOverviewBatch, -2147483647 - 1);
  // MySQL allows at most 64 characters in a table name, so this is the longest one to make room
  // for.
  std::string table(64, 't');
  EXPECT_EQ(overview_range_query(q, sizeof q, table.c_str(), batch.data(), batch.size(),
                                 -9000000000000000000, 9000000000000000000),
            0);
}

TEST(OverviewJsonTest, OneInterface) {
  Overview ov;
  ov.begin = 1;
  ov.end = 2000;
  ov.now = 2000;
  ov.tables[0] = "in";
  ov.tables[1] = "o<ut";
  ov.factor = 8;
  ov.interval = 300;
  ov.max_gap = 900;
  // Only the in side is filled. The out side keeps its defaults and must appear as zeros with a
  // null last, not be left out.
  OverviewInterface& it = ov.interfaces[7];
  it.speed = 1000;
  // The row is 2000 - 1900 = 100 seconds old, within max_gap, hence "recent":true. The percentages
  // are relative to speed: a cur of 10 out of 1000 is 1, a max of 20 is 2.
  it.last_row = 1900;
  it.in = {3, 10, 20, 15, 1900};
  EXPECT_EQ(overview_json_text(ov),
            "{\"begin\":1,\"end\":2000,\"now\":2000,\"interval\":300,\"max_gap\":900,"
            "\"factor\":8,\"percentile\":95,\"tables\":[\"in\",\"o\\u003cut\"],"
            "\"status_table\":null,\"truncated\":false,\"interfaces\":[{\"id\":7,"
            "\"speed\":1000,\"last_row\":1900,\"recent\":true,\"status\":null,"
            "\"in\":{\"rows\":3,\"cur\":10,\"max\":20,\"pct\":15,\"last\":1900,\"cur_pct\":1,"
            "\"max_pct\":2},\"out\":{\"rows\":0,\"cur\":0,\"max\":0,\"pct\":0,\"last\":null,"
            "\"cur_pct\":0,\"max_pct\":0}}]}");
}

}  // namespace

// The status word of an interface from its poll status and its rates.
TEST(OverviewStatus, FromThePollStatusAndTheRates) {
  struct Case {
    const char* name;
    OverviewPoll poll;
    int recent;
    float in, out;
    const char* want;
    // Defaults to 0, so the cases without an admin-down state can leave it out.
    int admin_down = 0;
  };
  const OverviewPoll answered{1, 1, "answered", "", 100};
  const OverviewPoll silent{1, 0, "no response", "", 50};
  const OverviewPoll failed{1, 0, "error", "(genError) A general failure occured", 0};
  // "answering" needs an answered poll, a recent row and a rate above zero in at least one
  // direction; an answered poll lacking either of the others is "idle". A poll that was not
  // answered passes its own state through, even with a recent row. Admin-down replaces all of
  // these except "answering", so a silent interface with recent rates still reads "admin-down".
  const Case cases[] = {
      {"no status row", OverviewPoll{}, 1, 5.0f, 5.0f, "not polled"},
      {"answered with traffic", answered, 1, 0.0f, 8.0f, "answering"},
      {"answered, both rates zero", answered, 1, 0.0f, 0.0f, "idle"},
      {"answered, no recent row", answered, 0, 3.0f, 3.0f, "idle"},
      {"silent, old rows", silent, 0, 3.0f, 3.0f, "no response"},
      {"silent, a recent row still", silent, 1, 3.0f, 3.0f, "no response"},
      {"error", failed, 0, 0.0f, 0.0f, "error"},
      // Admin-down explains every state but traffic counted now.
      {"admin-down, no status row", OverviewPoll{}, 0, 0.0f, 0.0f, "admin-down", 1},
      {"admin-down, answered idle", answered, 1, 0.0f, 0.0f, "admin-down", 1},
      {"admin-down, silent", silent, 0, 0.0f, 0.0f, "admin-down", 1},
      {"admin-down, error", failed, 0, 0.0f, 0.0f, "admin-down", 1},
      {"admin-down in the inventory, traffic now", answered, 1, 4.0f, 0.0f, "answering", 1},
      {"admin-down, silent with a recent row", silent, 1, 3.0f, 3.0f, "admin-down", 1},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(overview_status(c.poll, c.recent, c.in, c.out, c.admin_down), c.want) << c.name;
  }
}

// The answer's words of ifAdminStatus; unknown values are left out.
TEST(OverviewStatus, AdminStatusWords) {
  const struct {
    int value;
    const char* want;
  } cases[] = {{0, nullptr}, {1, "up"}, {2, "down"}, {3, "testing"}, {4, nullptr}, {-1, nullptr}};
  for (const auto& c : cases) {
    const char* got = overview_admin_word(c.value);
    // Null on either side becomes "(none)", so a null result matches only an expected null and a
    // mismatch prints readable words.
    EXPECT_STREQ(got != nullptr ? got : "(none)", c.want != nullptr ? c.want : "(none)") << c.value;
  }
}
