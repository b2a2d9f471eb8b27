// Tests of the graph texts: engineering units, legend rows, time/date/value label
// positions and the unit and product labels.
#include "plotter/labels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Label times are shown in local time; the tests pin the zone to UTC.
class LabelsTest : public testing::Test {
 protected:
  // tzset makes the C library pick up the new TZ value. The geometry is rebuilt for each test, and
  // fields not set here, such as xmax, ymax and yunits, are zero until a test fills them in.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    geo_ = PlotGeometry{};
    geo_.xplot = 500;
    geo_.yplot = 150;
    geo_.borderb = 70;
    geo_.width = 570;
    geo_.height = 240;
    geo_.units = "bps";
  }
  PlotGeometry geo_;
};

// Flattens labels into one string, so a single comparison covers their number, order, positions
// and texts. Each entry ends in a space, which the expected strings must also carry.
std::string describe(const std::vector<TextLabel>& labels) {
  std::string s;
  for (const TextLabel& l : labels)
    s += "(" + std::to_string(l.x) + "," + std::to_string(l.y) + "," + l.text + ") ";
  return s;
}

// A value moves to the next unit only when it is above the limit: 1000 prints as 1000.00 and 1001
// as 1.0 K, 1e6 as 1000.0 K. Plain values get two decimals, scaled ones get one.
TEST(FormatUnitsTest, Thresholds) {
  struct Row {
    float value;
    const char* text;
  } rows[] = {
      {0.0f, "0.00"},     {999.5f, "999.50"},  {1000.0f, "1000.00"}, {1001.0f, "1.0 K"},
      {1.5e6f, "1.5 M"},  {1e6f, "1000.0 K"},  {2.5e9f, "2.5 G"},    {1e9f, "1000.0 M"},
      {3.2e12f, "3.2 T"}, {1e12f, "1000.0 G"}, {-5.0f, "-5.00"},     {12.345f, "12.35"},
  };
  for (const Row& r : rows) EXPECT_EQ(format_units(r.value), r.text) << r.value;
}

// The giga step depends on float precision. Floats near 10^9 lie 64 apart, so 1000000001 rounds to
// 10^9, fails the "above" test and stays in mega.
TEST(FormatUnitsTest, LegendTotalTestsTheIntegerForKiloAndMega) {
  struct Row {
    uint64_t total;
    const char* text;
  } rows[] = {
      {0, "0.00"},
      {1000, "1000.00"},
      {1001, "1.0 K"},
      {1000000, "1000.0 K"},
      {1000001, "1.0 M"},
      {1000000000, "1000.0 M"},
      {1000000001, "1000.0 M"},  // the float of 1000000001 is 10^9, not above it
      {2500000000ull, "2.5 G"},
      {4000000000000ull, "4.0 T"},
  };
  for (const Row& r : rows) EXPECT_EQ(format_total(r.total), r.text) << r.total;
}

// The name is cut in place to 15 characters, so the caller must pass a writable buffer; 16
// characters lose one and 15 stay as they are.
TEST_F(LabelsTest, LegendNameIsCutAndPadded) {
  char longname[64] = "abcdefghijklmnopqrst";  // 20 characters
  shorten_legend_name(longname);
  EXPECT_STREQ(longname, "abcdefghijklmno");
  char sixteen[64] = "abcdefghijklmnop";
  shorten_legend_name(sixteen);
  EXPECT_STREQ(sixteen, "abcdefghijklmno");
  char fifteen[64] = "abcdefghijklmno";
  shorten_legend_name(fifteen);
  EXPECT_STREQ(fifteen, "abcdefghijklmno");

  SeriesStats stats{};
  stats.max = 1.5e6f;
  stats.avg = 1000.0f;
  stats.cur = 12.0f;
  stats.total = 1000001;
  // The name is padded to a fixed column, and each figure is right-aligned in 7 characters before
  // the unit: "  1.5 M" and "1000.00" take equal room. That keeps the rows of a legend lined up.
  EXPECT_EQ(legend_row_text(geo_, longname, stats),
            "abcdefghijklmno   Max:   1.5 Mbps Avg: 1000.00bps Cur:   12.00bps [  1.0 M]");
  EXPECT_EQ(legend_row_text(geo_, "if5", stats),
            "if5               Max:   1.5 Mbps Avg: 1000.00bps Cur:   12.00bps [  1.0 M]");
}

// With impulses set, a row shows the whole-number total and the maximum; with gauge set, it shows
// Max, Avg and Cur but no bracketed total.
TEST_F(LabelsTest, LegendRowForms) {
  SeriesStats stats{};
  stats.max = 14.0f;
  stats.avg = 12.0f;
  stats.cur = 14.0f;
  stats.total = 24;
  geo_.units = "C";
  geo_.impulses = 1;
  EXPECT_EQ(legend_row_text(geo_, "abcdefghijklmno", stats), "abcdefghijklmno Total: 24 Max: 14.0");
  geo_.gauge = 1;  // gauge wins over impulses
  EXPECT_EQ(legend_row_text(geo_, "t", stats),
            "t                 Max:   14.00C Avg:   12.00C Cur:   14.00C");
}

// Rows are 10 pixels apart: 203, 213, 223. Row 3 would start at 233, and 233 + 13 = 246 passes the
// height of 240.
TEST_F(LabelsTest, LegendRowPositionsAndFit) {
  EXPECT_EQ(legend_text_y(geo_, 0), 203);
  EXPECT_EQ(legend_text_y(geo_, 2), 223);
  EXPECT_EQ(legend_row_fits(geo_, 2), 1);  // 223 + 13 <= 240
  EXPECT_EQ(legend_row_fits(geo_, 3), 0);
}

// One day over 500 pixels is 172.8 seconds per pixel, so labels 50 pixels apart are 8640 seconds,
// or 2 h 24 min, apart: 12:01, 14:25 and so on. Hours carry no leading zero.
TEST_F(LabelsTest, OneDaySpan) {
  geo_.xmax = 86400;
  geo_.mintimeoffset = 1773144060;  // 2026-03-10 12:01:00 UTC
  const std::vector<TextLabel> times = time_labels(geo_);
  const char* texts[] = {"12:01", "14:25", "16:49", "19:13", "21:37", "0:01",
                         "2:25",  "4:49",  "7:13",  "9:37",  "12:01"};
  ASSERT_EQ(times.size(), 11u) << describe(times);
  for (size_t k = 0; k < times.size(); k++) {
    EXPECT_EQ(times[k].x, 35 + 50 * static_cast<int>(k)) << k;
    EXPECT_EQ(times[k].y, 175) << k;
    EXPECT_EQ(times[k].text, texts[k]) << k;
  }
  // Date step 5: midnight falls at offset 249.65, so the next date sits at 250.
  const std::vector<TextLabel> dates = date_labels(geo_);
  ASSERT_EQ(dates.size(), 2u) << describe(dates);
  EXPECT_EQ(describe(dates), "(40,186,03/10) (290,186,03/11) ");
}

// At 3456 seconds per pixel, 50 pixels are two days. From 03/10 01:00, midnight of 03/12 is 169200
// seconds away, at offset 48.96, so its label takes offset 50 and x = 40 + 50 = 90. No time labels
// are made for this span, and the dates move up from y 186 to 175.
TEST_F(LabelsTest, TwentyDaySpan) {
  struct Row {
    int64_t begin;
    const char* dates;
  } rows[] = {
      // 2026-03-10 01:00 UTC: a label every two days, at the first 2-pixel step after midnight.
      {1773104400,
       "(40,175,03/10) (90,175,03/12) (140,175,03/14) (190,175,03/16) (240,175,03/18) "
       "(290,175,03/20) (340,175,03/22) (390,175,03/24) (440,175,03/26) (490,175,03/28) "
       "(540,175,03/30) "},
      // 2026-03-25 01:00 UTC: the month change resets the day, so 04/01 is not above 1.
      {1774400400,
       "(40,175,03/25) (90,175,03/27) (140,175,03/29) (190,175,03/31) (240,175,04/02) "
       "(290,175,04/04) (340,175,04/06) (390,175,04/08) (440,175,04/10) (490,175,04/12) "
       "(540,175,04/14) "},
  };
  geo_.xmax = 1728000;
  for (const Row& r : rows) {
    geo_.mintimeoffset = r.begin;
    EXPECT_TRUE(time_labels(geo_).empty()) << r.begin;
    EXPECT_EQ(describe(date_labels(geo_)), r.dates) << r.begin;
  }
}

// With a span of 0 each pixel stands for no time at all, so the clock never leaves the origin and
// no second date is reached.
TEST_F(LabelsTest, ZeroSpanShowsTheOriginEverywhere) {
  geo_.xmax = 0;
  geo_.mintimeoffset = 1773144060;
  for (const TextLabel& l : time_labels(geo_)) EXPECT_EQ(l.text, "12:01") << l.x;
  EXPECT_EQ(describe(date_labels(geo_)), "(40,186,03/10) ");
}

// Five labels split ymax evenly and go up 30 pixels at a time, a fifth of yplot, each divided by
// yunits: 5000 / 5 / 1000 = 1.0. Only the kilo scale shows a decimal. A ymax of zero or less gives
// no labels.
TEST_F(LabelsTest, ValueLabels) {
  struct Row {
    float ymax;
    int64_t yunits;
    const char* labels;
  } rows[] = {
      {1000.0f, 1, "(30,135,200) (30,105,400) (30,75,600) (30,45,800) (30,15,1000) "},
      {5000.0f, 1000, "(30,135,1.0) (30,105,2.0) (30,75,3.0) (30,45,4.0) (30,15,5.0) "},
      {50e6f, 1000000, "(30,135,10) (30,105,20) (30,75,30) (30,45,40) (30,15,50) "},
      {0.0f, -1, ""},
      {-1.0f, -1, ""},
  };
  for (const Row& r : rows) {
    geo_.ymax = r.ymax;
    geo_.yunits = r.yunits;
    EXPECT_EQ(describe(value_labels(geo_)), r.labels) << r.ymax;
  }
}

// A yunits of -1, the value y_units_for returns when ymax is not positive, shows the bare unit
// just as 1 does.
TEST_F(LabelsTest, UnitAndProductLabels) {
  struct Row {
    int64_t yunits;
    const char* text;
  } rows[] = {{1, "bps"}, {-1, "bps"}, {1000, "Kbps"}, {1000000, "Mbps"}, {1000000000, "Gbps"}};
  for (const Row& r : rows) {
    geo_.yunits = r.yunits;
    EXPECT_EQ(unit_label_text(geo_), r.text) << r.yunits;
  }
  EXPECT_EQ(product_label_x(500), 500);
  EXPECT_EQ(product_label_x(1000), 950);
}

}  // namespace
