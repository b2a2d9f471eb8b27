// Tests of aggregation: the per-column sum of a table's series as a table of
// cases, the legend figures of the sum, and the sum list that replaces the
// first series.
#include "plotter/aggregate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/diag.h"
#include "tests/plotter/diag_capture.h"

namespace {

// One normalised sample: column, time, rate.
struct At {
  int32_t x;
  int64_t timestamp;
  float rate;
};

// Lists over vectors held by the caller; the vectors must not grow after linking.
std::vector<DataPoint> make_series(const std::vector<At>& samples) {
  // Sized once, so the addresses stored in next stay good. Returning the vector hands over the
  // same storage, and an empty series gives an empty vector with no head.
  std::vector<DataPoint> nodes(samples.size());
  for (size_t k = 0; k < samples.size(); k++) {
    nodes[k].x = samples[k].x;
    nodes[k].timestamp = samples[k].timestamp;
    nodes[k].rate = samples[k].rate;
    nodes[k].counter = 1;
    nodes[k].next = k + 1 < samples.size() ? &nodes[k + 1] : nullptr;
  }
  return nodes;
}

// Column k at time 1000 + 300 k, the poll interval of the cases.
At col(int32_t x, float rate) { return {x, 1000 + 300 * int64_t{x}, rate}; }

// An age of exactly this much still counts: from column 0 to column 3 is 900, so the sum there is
// 30 + 1 = 31. Column 5 is 1500 away from column 0, so the old rate is dropped and 30 remains.
constexpr float kMaxAge = 900;  // HighSkewSlop 3 x Interval 300

struct SumCase {
  const char* name;
  // An inner list without samples stands for a series with no data and is passed on as a null
  // head.
  std::vector<std::vector<At>> series;
  std::vector<At> sums;
};

// A sum appears for each column in which some series has a sample, and a series adds nothing
// before its first one. In the second case column 1 holds only the other's 2, so the first series
// adds its latest rate: 10 + 2 = 12. Samples sharing a column are paired in order and take the
// later time: 1600 and 1603 give 1603. When one series runs out within a column, its last sample
// there is used again, so 20 + 2 = 22 at 1300.
TEST(SumSeriesTest, EverySampleCountsWithTheLatestRateOfTheOthers) {
  const SumCase cases[] = {
      // The aggregation examples of the old walk, under this rule.
      {"later start", {{col(0, 10), col(1, 20), col(2, 30)}, {col(1, 5), col(2, 5)}},
       {col(0, 10), col(1, 25), col(2, 35)}},
      {"the other's middle sample is kept",
       {{col(0, 10), col(2, 30)}, {col(0, 1), col(1, 2), col(2, 3)}},
       {col(0, 11), col(1, 12), col(2, 33)}},
      {"the middle sample adds the other's latest",
       {{col(0, 10), col(1, 20), col(2, 30)}, {col(0, 1), col(2, 3)}},
       {col(0, 11), col(1, 21), col(2, 33)}},
      {"empty other", {{col(0, 10), col(1, 20)}, {}}, {col(0, 10), col(1, 20)}},
      // The loopback (104, 141, 235 Mbit/s) and an idle interface with one row.
      {"idle row in the same round",
       {{{100, 1000, 104e6f}, {300, 1300, 141e6f}, {450, 1600, 235e6f}}, {{450, 1603, 0}}},
       {{100, 1000, 104e6f}, {300, 1300, 141e6f}, {450, 1603, 235e6f}}},
      {"idle row in a later column",
       {{{100, 1000, 104e6f}, {300, 1300, 141e6f}, {450, 1600, 235e6f}}, {{460, 1620, 0}}},
       {{100, 1000, 104e6f}, {300, 1300, 141e6f}, {450, 1600, 235e6f}, {460, 1620, 235e6f}}},
      {"idle interface first",
       {{{460, 1620, 0}}, {{100, 1000, 104e6f}, {300, 1300, 141e6f}, {450, 1600, 235e6f}}},
       {{100, 1000, 104e6f}, {300, 1300, 141e6f}, {450, 1600, 235e6f}, {460, 1620, 235e6f}}},
      // Ids polled seconds apart land in neighbouring columns.
      {"polled 7 s apart",
       {{{0, 1000, 10}, {10, 1300, 20}, {20, 1600, 30}}, {{1, 1007, 1}, {11, 1307, 2}, {21, 1607, 3}}},
       {{0, 1000, 10}, {1, 1007, 11}, {10, 1300, 21}, {11, 1307, 22}, {20, 1600, 32},
        {21, 1607, 33}}},
      {"latest rate too old", {{col(0, 10), col(5, 30)}, {col(0, 1)}}, {col(0, 11), col(5, 30)}},
      {"latest rate exactly HighSkewSlop x Interval old", {{col(0, 10), col(3, 30)}, {col(0, 1)}},
       {col(0, 11), col(3, 31)}},
      // Several samples in one column pair up in order.
      {"two per column each",
       {{{0, 1000, 10}, {0, 1300, 20}, {1, 1600, 30}}, {{0, 1000, 1}, {0, 1300, 2}, {1, 1600, 3}}},
       {{0, 1000, 11}, {0, 1300, 22}, {1, 1600, 33}}},
      {"fewer in the column: its last one there",
       {{{0, 1000, 10}, {0, 1300, 20}, {1, 1600, 30}}, {{0, 1290, 2}}},
       {{0, 1290, 12}, {0, 1300, 22}, {1, 1600, 32}}},
      {"three series, the first empty",
       {{}, {col(0, 1), col(1, 2)}, {col(1, 10), col(2, 20)}},
       {col(0, 1), col(1, 12), col(2, 22)}},
      {"all empty", {{}, {}}, {}},
  };
  for (const SumCase& c : cases) {
    // Growing the outer vector moves the inner ones without relocating their nodes, so the next
    // links still hold.
    std::vector<std::vector<DataPoint>> lists;
    for (const auto& s : c.series) lists.push_back(make_series(s));
    std::vector<const DataPoint*> heads;
    for (auto& l : lists) heads.push_back(l.empty() ? nullptr : &l[0]);
    const std::vector<SumSample> sums =
        sum_series(heads.data(), static_cast<int>(heads.size()), kMaxAge);
    // Stops the test on a wrong count, because the loop below indexes both lists by the same k.
    ASSERT_EQ(sums.size(), c.sums.size()) << c.name;
    for (size_t k = 0; k < sums.size(); k++) {
      EXPECT_EQ(sums[k].x, c.sums[k].x) << c.name << " sample " << k;
      EXPECT_EQ(sums[k].timestamp, c.sums[k].timestamp) << c.name << " sample " << k;
      EXPECT_FLOAT_EQ(sums[k].rate, c.sums[k].rate) << c.name << " sample " << k;
    }
  }
}

// Total and average are added up over the series, while maximum and current come from the sums. In
// the first row that gives 100 + 50 = 150 and 2 + 3 = 5, but a maximum of 35 and a current of 20,
// the last sum, not 5 + 1 or 6 + 1. Without sums, total and average stay and the other two are 0.
TEST(SumStatsTest, FiguresOfWhatIsDrawn) {
  const SeriesStats parts[] = {{100, 5, 2, 6}, {50, 1, 3, 1}, {7, 0, 0.5f, 0}};
  struct Row {
    const char* name;
    std::vector<float> sums;
    // Only this many entries of parts count: with 1, the total is 100 and the average 2.
    int nseries;
    SeriesStats want;
  } rows[] = {
      {"max and cur of the sums", {10, 25, 35, 20}, 2, {150, 35, 5, 20}},
      {"three series", {1, 2}, 3, {157, 2, 5.5f, 2}},
      {"no sums", {}, 2, {150, 0, 5, 0}},
      {"negative sums keep max at 0", {-3, -1}, 1, {100, 0, 2, -1}},
  };
  for (const Row& r : rows) {
    std::vector<SumSample> sums;
    for (float v : r.sums) sums.push_back({0, 0, v, 0});
    const SeriesStats got = sum_stats(sums, parts, r.nseries);
    EXPECT_EQ(got.total, r.want.total) << r.name;
    EXPECT_FLOAT_EQ(got.max, r.want.max) << r.name;
    EXPECT_FLOAT_EQ(got.avg, r.want.avg) << r.name;
    EXPECT_FLOAT_EQ(got.cur, r.want.cur) << r.name;
  }
}

// The configuration is a global that outlives each test, so SetUp fills it anew and TearDown turns
// the messages off again. Interval and HighSkewSlop give the same 900 as kMaxAge, and verbosity 2
// goes with the message that the first test expects.
class DataAggrTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);
    config.Interval = 300;
    config.HighSkewSlop = 3.0f;
    config.verbosity = 2;
  }
  void TearDown() override { config.verbosity = 0; }
};

TEST_F(DataAggrTest, SumsReplaceTheFirstSeries) {
  std::vector<DataPoint> a = make_series({col(0, 10), col(2, 30)});
  std::vector<DataPoint> b = make_series({col(0, 1), col(1, 2), col(2, 3)});
  DataPoint* row[2] = {&a[0], &b[0]};
  SeriesStats stats[2] = {{100, 30, 20, 30}, {50, 3, 2, 3}};
  PlotGeometry geo{};
  // Starts below the highest sum, so the call has to raise it to 33.
  geo.ymax = 32;
  // Set up before the call so that its message is caught.
  DiagCapture cap;
  dataAggr(row, stats, 2, &geo);
  std::vector<float> rates;
  std::vector<int64_t> times;
  // The list behind row[0] now has three samples although a has two, because column 1 comes from b
  // alone: 10 + 2 = 12.
  for (const DataPoint* p = row[0]; p != nullptr; p = p->next) {
    rates.push_back(p->rate);
    times.push_back(p->timestamp);
  }
  EXPECT_EQ(rates, (std::vector<float>{11, 12, 33}));
  EXPECT_EQ(times, (std::vector<int64_t>{1000, 1300, 1600}));
  EXPECT_EQ(row[1], &b[0]);
  EXPECT_EQ(a[1].rate, 30) << "the series' own samples are left alone";
  EXPECT_FLOAT_EQ(geo.ymax, 33);
  EXPECT_EQ(stats[0].total, 150u);
  EXPECT_FLOAT_EQ(stats[0].max, 33);
  // The sum of the two averages, 20 + 2, not the mean of the three drawn sums.
  EXPECT_FLOAT_EQ(stats[0].avg, 22);
  EXPECT_FLOAT_EQ(stats[0].cur, 33);
  EXPECT_EQ(cap.text(), "Aggregate (dataAggr).\n");
}

TEST_F(DataAggrTest, FirstSeriesEmptyStillSums) {
  std::vector<DataPoint> b = make_series({col(4, 7)});
  // A null head is a series without samples; the result still goes into slot 0.
  DataPoint* row[2] = {nullptr, &b[0]};
  SeriesStats stats[2] = {{}, {9, 7, 7, 7}};
  PlotGeometry geo{};
  dataAggr(row, stats, 2, &geo);
  // Ends the test on a null head, which the next lines would dereference.
  ASSERT_NE(row[0], nullptr);
  EXPECT_FLOAT_EQ(row[0]->rate, 7);
  EXPECT_EQ(row[0]->next, nullptr);
  EXPECT_FLOAT_EQ(geo.ymax, 7);
  EXPECT_EQ(stats[0].total, 9u);
  // With no samples in either series there is nothing to link, so the head stays null.
  DataPoint* empty[2] = {nullptr, nullptr};
  dataAggr(empty, stats, 2, &geo);
  EXPECT_EQ(empty[0], nullptr);
}

}  // namespace
