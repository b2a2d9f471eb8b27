// Tests of series drawing on a small real canvas: the first segment, zero runs,
// the three modes, the skip equality and the extension to the current time.
#include "plotter/series.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/diag.h"
#include "plotter/canvas.h"

namespace {

constexpr int64_t kNow = 1000000;

int64_t fixed_now() { return kNow; }

// A default-sized canvas (plot area bottom edge at image y 170) with a white
// background and one series colour, and a time origin that keeps the
// extension out of the picture unless a test moves it.
class SeriesTest : public testing::Test {
 protected:
  void SetUp() override {
    geo_ = PlotGeometry{};
    geo_.xplot = 500;
    geo_.yplot = 150;
    geo_.borderb = 70;
    geo_.width = 570;
    geo_.height = 240;
    geo_.xmax = 1000;
    geo_.timeoffset = kNow + 10;  // now lies before the origin: no extension
    geo_.datapoints = 2;          // skip 1
    im_.reset(gdImageCreate(geo_.width, geo_.height));
    white_ = gdImageColorAllocate(im_.get(), 255, 255, 255);
    color_ = gdImageColorAllocate(im_.get(), 0, 235, 12);
    series_now = fixed_now;
  }

  // Links (x, y) pairs into a list held by the fixture.
  DataPoint* series(std::vector<std::pair<int, int>> points) {
    nodes_.assign(points.size(), DataPoint{});
    for (size_t k = 0; k < points.size(); k++) {
      nodes_[k].x = points[k].first;
      nodes_[k].y = points[k].second;
      nodes_[k].next = k + 1 < points.size() ? &nodes_[k + 1] : nullptr;
    }
    return nodes_.data();
  }

  // 1 when the image pixel has the series colour.
  int on(int x, int y) { return gdImageGetPixel(im_.get(), x, y) == color_ ? 1 : 0; }

  // Number of series pixels in image row y between x1 and x2 inclusive.
  int row_count(int y, int x1, int x2) {
    int n = 0;
    for (int x = x1; x <= x2; x++) n += on(x, y);
    return n;
  }

  PlotGeometry geo_;
  GdImage im_;
  int white_ = 0;
  int color_ = 0;
  std::vector<DataPoint> nodes_;
};

TEST(PlotSkipTest, RoundsUpOverTheLow32Bits) {
  struct Row {
    int64_t datapoints;
    int xplot;
    int skip;
  } rows[] = {{0, 500, 0},   {1, 500, 1},    {500, 500, 1},
              {501, 500, 2}, {1000, 500, 2}, {(int64_t{1} << 32) + 1000, 500, 2},
              {4320, 500, 9}};
  for (const Row& r : rows) EXPECT_EQ(plot_skip(r.datapoints, r.xplot), r.skip) << r.datapoints;
}

// The skip and zero-run decisions of plot_line, as segments and the last kept sample.
TEST(LinePlanTest, SkipAndZeroRuns) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> points;  // (x, y)
    int skip;
    std::vector<std::vector<int>> segments;  // x1, y1, x2, y2
    int lastx, lasty;
  } rows[] = {
      {"from the left edge at the first height", {{10, 40}, {20, 40}}, 1,
       {{0, 40, 10, 40}, {10, 40, 20, 40}}, 20, 40},
      {"a zero run draws only its edges", {{10, 40}, {20, 0}, {30, 0}, {40, 0}, {50, 30}}, 1,
       {{0, 40, 10, 40}, {10, 40, 20, 0}, {40, 0, 50, 30}}, 50, 30},
      {"leading zeros draw nothing", {{0, 0}, {5, 0}, {9, 7}}, 1, {{5, 0, 9, 7}}, 9, 7},
      {"x at last + skip + 2 is passed over", {{10, 40}, {13, 90}, {14, 50}}, 1,
       {{0, 40, 10, 40}, {10, 40, 14, 50}}, 14, 50},
      {"the equality only, not beyond", {{10, 40}, {14, 90}}, 1,
       {{0, 40, 10, 40}, {10, 40, 14, 90}}, 14, 90},
      {"skip 0: the second column after", {{3, 5}, {5, 6}, {6, 6}}, 0,
       {{0, 5, 3, 5}, {3, 5, 6, 6}}, 6, 6},
      {"a passed-over first point at x 2 + skip", {{3, 8}, {4, 9}}, 1, {{0, 8, 4, 9}}, 4, 9},
      {"one sample", {{7, 12}}, 1, {{0, 12, 7, 12}}, 7, 12},
      {"one zero sample", {{7, 0}}, 1, {}, 7, 0},
      {"off the grid", {{INT_MIN, 10}, {4, 10}}, 1, {{0, 10, INT_MIN, 10}, {INT_MIN, 10, 4, 10}},
       4, 10},
  };
  for (const Row& r : rows) {
    std::vector<DataPoint> nodes(r.points.size(), DataPoint{});
    for (size_t k = 0; k < nodes.size(); k++) {
      nodes[k].x = r.points[k].first;
      nodes[k].y = r.points[k].second;
      nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
    }
    const LinePlan plan = line_plan(nodes.data(), r.skip);
    std::vector<std::vector<int>> got;
    for (const LineSegment& s : plan.segments) got.push_back({s.x1, s.y1, s.x2, s.y2});
    EXPECT_EQ(got, r.segments) << r.name;
    EXPECT_EQ(plan.lastx, r.lastx) << r.name;
    EXPECT_EQ(plan.lasty, r.lasty) << r.name;
  }
}

// The measured drawing's decisions: nothing left of the first sample, no
// segment across a gap between consecutive rows (gap bound 900 s), a lone
// row as a segment of its own, the skip rule and zero runs as in line_plan.
TEST(MeasuredLinePlanTest, StartsAtTheFirstRowAndBreaksAtGaps) {
  struct Row {
    const char* name;
    std::vector<std::vector<int64_t>> points;  // x, y, time stamp
    int skip;
    std::vector<std::vector<int>> segments;  // x1, y1, x2, y2
    int lastx, lasty;
  } rows[] = {
      {"starts at the first sample", {{10, 40, 300}, {20, 40, 600}}, 1,
       {{10, 40, 10, 40}, {10, 40, 20, 40}}, 20, 40},
      {"a gap over the bound starts a new run",
       {{10, 40, 300}, {20, 40, 600}, {50, 60, 1501}, {60, 60, 1800}}, 1,
       {{10, 40, 10, 40}, {10, 40, 20, 40}, {50, 60, 50, 60}, {50, 60, 60, 60}}, 60, 60},
      {"a gap of exactly the bound is joined", {{10, 40, 300}, {40, 50, 1200}}, 1,
       {{10, 40, 10, 40}, {10, 40, 40, 50}}, 40, 50},
      {"a gap before a passed-over sample still breaks",
       {{10, 40, 300}, {13, 90, 1300}, {14, 50, 1400}}, 1, {{10, 40, 10, 40}, {13, 90, 13, 90},
       {13, 90, 14, 50}}, 14, 50},
      {"a passed-over sample keeps the run", {{10, 40, 300}, {13, 90, 600}, {14, 50, 900}}, 1,
       {{10, 40, 10, 40}, {10, 40, 14, 50}}, 14, 50},
      {"a zero run draws only its edges",
       {{10, 40, 300}, {20, 0, 600}, {30, 0, 900}, {40, 30, 1200}}, 1,
       {{10, 40, 10, 40}, {10, 40, 20, 0}, {30, 0, 40, 30}}, 40, 30},
      {"a lone zero row after a gap draws nothing", {{10, 40, 300}, {90, 0, 5000}}, 1,
       {{10, 40, 10, 40}}, 90, 0},
      {"one sample", {{7, 12, 300}}, 1, {{7, 12, 7, 12}}, 7, 12},
      {"no samples", {}, 1, {}, 0, 0},
  };
  for (const Row& r : rows) {
    std::vector<DataPoint> nodes(r.points.size(), DataPoint{});
    for (size_t k = 0; k < nodes.size(); k++) {
      nodes[k].x = static_cast<int32_t>(r.points[k][0]);
      nodes[k].y = static_cast<int32_t>(r.points[k][1]);
      nodes[k].timestamp = r.points[k][2];
      nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
    }
    const LinePlan plan = measured_line_plan(nodes.empty() ? nullptr : nodes.data(), r.skip, 900.0);
    std::vector<std::vector<int>> got;
    for (const LineSegment& s : plan.segments) got.push_back({s.x1, s.y1, s.x2, s.y2});
    EXPECT_EQ(got, r.segments) << r.name;
    EXPECT_EQ(plan.lastx, r.lastx) << r.name;
    EXPECT_EQ(plan.lasty, r.lasty) << r.name;
  }
}

// The extension of the measured drawing: only from a row at most the bound old.
TEST(MeasuredExtendsTest, OnlyFromARecentRow) {
  struct Row {
    int64_t last, now;
    double max_gap;
    int extends;
  } rows[] = {{1000, 1000, 900, 1}, {1000, 1900, 900, 1}, {1000, 1901, 900, 0},
              {1000, 900, 900, 1},  {0, INT64_C(1) << 40, 900, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(measured_extends(r.last, r.now, r.max_gap), r.extends) << r.last << " " << r.now;
}

TEST(ExtensionPixelTest, InsideAndPastThePlot) {
  PlotGeometry geo{};
  geo.xplot = 500;
  geo.xmax = 86400;
  geo.timeoffset = 1000000;
  struct Row {
    int64_t now;
    int inside;
    int pixel;
  } rows[] = {
      {1000000 + 86400, 1, 500},  // end at the current time reaches the right edge
      {1000000, 1, 0},
      {1000000 + 43200, 1, 250},
      {1000000 + 86400 + 200, 0, 501},
      {1000000 - 1000, 0, -5},         // before the origin
      {1000000 - 30, 0, 0},            // before the origin, though it rounds to pixel 0
      {INT64_C(1) << 60, 0, INT_MIN},  // does not fit in 32 bits
  };
  for (const Row& r : rows) {
    int pixel = 12345;
    EXPECT_EQ(extension_pixel(geo, r.now, &pixel), r.inside) << r.now;
    EXPECT_EQ(pixel, r.pixel) << r.now;
  }
  geo.timeoffset = INT64_MIN;  // a span word at the 64-bit limit: past the plot
  int pixel = 0;
  EXPECT_EQ(extension_pixel(geo, 1000000, &pixel), 0);
  EXPECT_EQ(pixel, INT_MIN);
  geo.timeoffset = 1000000;
  geo.xmax = 0;
  EXPECT_EQ(extension_pixel(geo, 1000000, &pixel), 0);
}

TEST_F(SeriesTest, FirstPointStartsFromTheLeftEdge) {
  plot_line(series({{10, 40}, {20, 40}}), im_.get(), geo_, color_, 0);
  EXPECT_EQ(row_count(130, 45, 75), 21);  // image x 50 to 70 at offset height 40
  EXPECT_EQ(on(50, 130), 1);
  EXPECT_EQ(on(49, 130), 0);
  EXPECT_EQ(on(71, 130), 0);
}

TEST_F(SeriesTest, ZeroRunsAreNotDrawn) {
  plot_line(
      series({{0, 0}, {10, 0}, {20, 0}, {30, 50}, {40, 50}, {50, 0}, {60, 0}, {70, 0}, {80, 30}}),
      im_.get(), geo_, color_, 0);
  EXPECT_EQ(row_count(170, 45, 69), 0);  // nothing along the baseline before the value
  EXPECT_EQ(on(70, 170), 1);             // joined from the last zero point (70, 170)
  EXPECT_EQ(on(80, 120), 1);
  EXPECT_EQ(on(90, 120), 1);
  EXPECT_EQ(on(100, 170), 1);              // dropped once to the first zero point
  EXPECT_EQ(row_count(170, 101, 119), 0);  // then nothing until the next value
  EXPECT_EQ(on(130, 140), 1);
}

TEST_F(SeriesTest, ImpulsesDrawBars) {
  geo_.impulses = 1;
  plot_line(series({{10, 40}, {20, 0}, {30, 0}}), im_.get(), geo_, color_, 1);
  for (int y = 130; y <= 170; y++) EXPECT_EQ(on(60, y), 1) << y;
  EXPECT_EQ(on(60, 129), 0);
  EXPECT_EQ(on(70, 170), 1);  // a zero after a value: one pixel on the baseline
  EXPECT_EQ(on(70, 169), 0);
  EXPECT_EQ(on(80, 170), 0);
  EXPECT_EQ(on(55, 130), 0);  // impulses win over filled: no area
}

TEST_F(SeriesTest, FilledArea) {
  plot_line(series({{0, 40}, {20, 40}}), im_.get(), geo_, color_, 1);
  for (int y = 130; y <= 170; y++) EXPECT_EQ(on(60, y), 1) << y;
  EXPECT_EQ(on(60, 129), 0);
}

TEST_F(SeriesTest, SkipIsAnEqualityTest) {
  geo_.datapoints = 1000;  // skip 2: a point exactly 4 pixels on is ignored
  struct Row {
    int dx;
    int drawn;
  } rows[] = {{3, 1}, {4, 0}, {5, 1}};
  for (const Row& r : rows) {
    SetUp();
    geo_.datapoints = 1000;
    plot_line(series({{0, 10}, {r.dx, 100}}), im_.get(), geo_, color_, 0);
    EXPECT_EQ(on(50 + r.dx, 70), r.drawn) << r.dx;
  }
}

TEST_F(SeriesTest, ExtensionToTheCurrentTime) {
  geo_.timeoffset = kNow - 1000;  // xmax 1000: now is the right edge
  plot_line(series({{100, 20}, {200, 20}}), im_.get(), geo_, color_, 0);
  EXPECT_EQ(row_count(150, 250, 550), 301);
  EXPECT_EQ(on(551, 150), 0);
}

TEST_F(SeriesTest, ExtensionTraces) {
  FILE* saved = diag_stream;
  diag_stream = tmpfile();
  config.verbosity = 2;
  plot_line(series({{0, 20}}), im_.get(), geo_, color_, 0);  // now before the origin
  geo_.timeoffset = kNow - 500;
  plot_line(series({{0, 20}}), im_.get(), geo_, color_, 0);
  config.verbosity = 0;
  rewind(diag_stream);
  char buf[1024] = {};
  fread(buf, 1, sizeof buf - 1, diag_stream);
  fclose(diag_stream);
  diag_stream = saved;
  EXPECT_EQ(std::string(buf),
            "Plotting line.  Skip = 1 (plot_line).\n"
            "Current time 1000000 (x-pixel -4) extends past plot end.\n"
            "Plotting line.  Skip = 1 (plot_line).\n"
            "Extending plot to current time 1000000 (x-pixel 250)\n");
}

}  // namespace

// The measured drawing on the canvas: nothing left of the first row, none
// across a gap, and no extension from a row older than the bound.
TEST_F(SeriesTest, MeasuredDrawingLeavesUnmeasuredTimeBlank) {
  geo_.timeoffset = kNow - 1000;  // xmax 1000: now is the right edge
  DataPoint* list = series({{100, 20}, {200, 20}, {300, 20}});
  list[0].timestamp = kNow - 900;
  list[1].timestamp = kNow - 800;
  list[2].timestamp = kNow - 100;  // 700 s after the one before: over the bound
  plot_line_measured(list, im_.get(), geo_, color_, 0, 300.0);
  EXPECT_EQ(row_count(150, 45, 149), 0);   // left of the first row
  EXPECT_EQ(row_count(150, 150, 250), 101);
  EXPECT_EQ(row_count(150, 251, 349), 0);  // the gap
  EXPECT_EQ(row_count(150, 350, 550), 201);  // the last row is 100 s old: extended
  SetUp();
  geo_.timeoffset = kNow - 1000;
  list = series({{100, 20}, {200, 20}});
  list[0].timestamp = kNow - 900;
  list[1].timestamp = kNow - 800;  // 800 s old: not extended
  plot_line_measured(list, im_.get(), geo_, color_, 0, 300.0);
  EXPECT_EQ(row_count(150, 150, 250), 101);
  EXPECT_EQ(row_count(150, 251, 550), 0);
}
