// Tests of the rates and totals arithmetic, as tables of cases.
#include "plotter/rates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/diag.h"
#include "tests/plotter/diag_capture.h"

namespace {

// The counter comes first and the time second, so {3000, 1300} is a count of 3000 stamped 1300.
struct Sample {
  int64_t counter;
  int64_t timestamp;
};

// A sample list over a vector; the vector must not grow after linking.
std::vector<DataPoint> make_list(const std::vector<Sample>& samples) {
  std::vector<DataPoint> nodes(samples.size());
  for (size_t k = 0; k < samples.size(); k++) {
    nodes[k].counter = samples[k].counter;
    nodes[k].timestamp = samples[k].timestamp;
    nodes[k].next = k + 1 < samples.size() ? &nodes[k + 1] : nullptr;
  }
  return nodes;
}

// Takes a non-const reference, so a temporary vector does not compile; the returned pointer is
// valid as long as the caller's vector lives and is not resized.
DataPoint* head(std::vector<DataPoint>& nodes) { return nodes.empty() ? nullptr : &nodes[0]; }

// The config is global and some tests change it, so each test starts from the defaults with a 300
// s interval and no traces.
class RatesTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);
    config.Interval = 300;
    config.verbosity = 0;
  }
  void TearDown() override { config.verbosity = 0; }
};

struct RateCase {
  const char* name;
  std::vector<Sample> samples;
  int32_t factor;
  std::vector<float> rates;
  float max, avg, cur;
  uint64_t total;
};

// A counter is already the amount for its interval: 3000 / 300 * 8 = 80 and 6000 / 300 * 8 = 160.
// In the normal row the first sample borrows the second's rate but stays out of the average, (80 +
// 160) / 2 = 120. The total adds raw counters without the factor, and a negative one wraps in 64
// bits.
TEST_F(RatesTest, CalculateRateCases) {
  const RateCase cases[] = {
      {"normal", {{0, 1000}, {3000, 1300}, {6000, 1600}}, 8, {80, 80, 160}, 160, 120, 160, 9000},
      {"high skew repeats", {{0, 1000}, {3000, 1300}, {6000, 2300}}, 8, {80, 80, 80}, 80, 80, 80,
       9000},
      {"low skew repeats", {{0, 1000}, {3000, 1300}, {6000, 1400}}, 8, {80, 80, 80}, 80, 80, 80,
       9000},
      {"first stamped 0", {{7, 0}, {3000, 1300}, {6000, 1600}}, 8, {0, 0, 160}, 160, 160, 160,
       9007},
      {"two samples", {{0, 1000}, {3000, 1300}}, 8, {0, 80}, 80, 80, 80, 3000},
      {"one sample", {{3000, 1300}}, 8, {0}, 0, 0, 0, 3000},
      {"negative delta", {{0, 1000}, {-300, 1300}}, 1, {0, -1}, 0, -1, -1,
       static_cast<uint64_t>(-300)},
      {"empty", {}, 8, {}, 0, 0, 0, 0},
  };
  for (const RateCase& c : cases) {
    std::vector<DataPoint> nodes = make_list(c.samples);
    // Starts from nonzero values so that the empty row proves the function resets the statistics
    // itself.
    SeriesStats stats{1, 2, 3, 4};
    calculate_rate(head(nodes), &stats, c.factor);
    // Stops before the loop, which would otherwise index past the expected rates.
    ASSERT_EQ(nodes.size(), c.rates.size()) << c.name;
    for (size_t k = 0; k < nodes.size(); k++) EXPECT_FLOAT_EQ(nodes[k].rate, c.rates[k]) << c.name << " #" << k;
    EXPECT_FLOAT_EQ(stats.max, c.max) << c.name;
    EXPECT_FLOAT_EQ(stats.avg, c.avg) << c.name;
    EXPECT_FLOAT_EQ(stats.cur, c.cur) << c.name;
    EXPECT_EQ(stats.total, c.total) << c.name;
  }
}

// The slops multiply the interval: 3.00 * 300 = 900 s is the upper limit, which 1000 exceeds, and
// 0.50 * 300 = 150 s the lower one, which 100 misses.
TEST_F(RatesTest, SkewMessagesNameTheirSlop) {
  struct {
    int64_t third;
    const char* message;
  } cases[] = {
      {2300, "***Poll skew [elapsed secs=1000] [interval = 300] [slop = 3.00]\n"},
      {1400, "***Poll skew [elapsed secs=100] [interval = 300] [slop = 0.50]\n"},
  };
  for (const auto& c : cases) {
    config.verbosity = 1;
    DiagCapture cap;
    std::vector<DataPoint> nodes = make_list({{0, 1000}, {3000, 1300}, {6000, c.third}});
    SeriesStats stats;
    calculate_rate(head(nodes), &stats, 8);
    EXPECT_EQ(cap.text(), c.message);
  }
}

// In the trace row0 is the counter and row1 the time stamp. The first sample has nothing before it
// to measure from and prints no line.
TEST_F(RatesTest, RateTracesAtTheirLevels) {
  config.verbosity = 3;
  DiagCapture cap;
  std::vector<DataPoint> nodes = make_list({{0, 1000}, {-300, 1300}});
  SeriesStats stats;
  calculate_rate(head(nodes), &stats, 1);
  EXPECT_EQ(cap.text(),
            "Calc rate (calculate_rate).\n"
            "  [row0=-300][row1=1300][elapsed secs=300][rate=-1.000 bps]\n"
            "  ***Err: Negative rate!\n");
}

TEST_F(RatesTest, NoElapsedTimeKeepsThePreviousRate) {
  // With the default slop, 0 s would count as low skew and be caught there. A slop of 0 puts the
  // limit at 0, which 0 s is not below, so the sample gets as far as the division by elapsed time.
  config.LowSkewSlop = 0;
  std::vector<DataPoint> nodes = make_list({{0, 1000}, {3000, 1300}, {6000, 1300}});
  SeriesStats stats;
  calculate_rate(head(nodes), &stats, 8);
  EXPECT_FLOAT_EQ(nodes[2].rate, 80);
}

struct TotalCase {
  const char* name;
  std::vector<Sample> samples;
  int32_t factor;
  std::vector<float> rates;
  float max, avg, cur;
  uint64_t total;
};

// Here the total includes the factor, unlike the one from calculate_rate: 5 * 2 + 7 * 2 = 24. The
// average divides as integers, so 11 / 2 gives 5. The sum runs in a float, which cannot hold
// 16777217, so adding 1 to 16777216 changes nothing.
TEST_F(RatesTest, CalculateTotalCases) {
  const TotalCase cases[] = {
      {"factor 2", {{5, 1}, {7, 2}}, 2, {10, 14}, 14, 12, 14, 24},
      {"integer average", {{5, 1}, {6, 2}}, 1, {5, 6}, 6, 5, 6, 11},
      {"float running total", {{16777216, 1}, {1, 2}}, 1, {16777216, 1}, 16777216, 8388608, 1,
       16777216},
      {"empty", {}, 3, {}, 0, 0, 0, 0},
  };
  for (const TotalCase& c : cases) {
    std::vector<DataPoint> nodes = make_list(c.samples);
    SeriesStats stats{9, 9, 9, 9};
    calculate_total(head(nodes), &stats, c.factor);
    for (size_t k = 0; k < nodes.size(); k++) EXPECT_FLOAT_EQ(nodes[k].rate, c.rates[k]) << c.name;
    EXPECT_FLOAT_EQ(stats.max, c.max) << c.name;
    EXPECT_FLOAT_EQ(stats.avg, c.avg) << c.name;
    EXPECT_FLOAT_EQ(stats.cur, c.cur) << c.name;
    EXPECT_EQ(stats.total, c.total) << c.name;
  }
}

// The trace prints the counter before scaling, 5 and not 10, with the factor beside it.
TEST_F(RatesTest, TotalTraces) {
  config.verbosity = 3;
  DiagCapture cap;
  std::vector<DataPoint> nodes = make_list({{5, 1300}});
  SeriesStats stats;
  calculate_total(head(nodes), &stats, 2);
  EXPECT_EQ(cap.text(), "Calc total (calculate_total).\n  [TS: 1300][Counter: 5][Factor: 2]\n");
}

}  // namespace
