// Tests of the mapping of a series onto the pixel grid and of the unit choices.
#include "plotter/normalize.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/diag.h"

namespace {

// Maps lists of samples onto a grid of 500 by 150 pixels and checks the columns, heights and units
// that come out. The nodes are linked by pointers into the vector's own storage; returning the
// vector keeps that storage, but a copy's links would still lead to the original. normalize writes
// x and y into the nodes and the chosen units into the geometry, and the tests pass the same
// geometry as input and output. The helpers y_units_for, x_units_for and scale_to_pixel are also
// checked alone, at their limits.
std::vector<DataPoint> make_list(const std::vector<int64_t>& times, const std::vector<float>& rates) {
  std::vector<DataPoint> nodes(times.size());
  for (size_t k = 0; k < times.size(); k++) {
    nodes[k].timestamp = times[k];
    nodes[k].rate = rates[k];
    nodes[k].next = k + 1 < times.size() ? &nodes[k + 1] : nullptr;
  }
  return nodes;
}

PlotGeometry geometry(int32_t xmax, float ymax) {
  PlotGeometry geo{};
  geo.xmax = xmax;
  geo.ymax = ymax;
  geo.xplot = 500;
  geo.yplot = 150;
  geo.timeoffset = 1000000;
  return geo;
}

// The column is the time since timeoffset times 500 / 86400, rounded: 300 seconds give 1.74, so 2;
// 600 give 3.47, so 3.
TEST(NormalizeTest, ColumnsOverADay) {
  PlotGeometry geo = geometry(86400, 1000);
  std::vector<DataPoint> nodes =
      make_list({1000300, 1000600, 1043200, 1086400}, {0, 0, 0, 0});
  normalize(&nodes[0], geo, &geo);
  const int32_t want[] = {2, 3, 250, 500};
  for (size_t k = 0; k < nodes.size(); k++) EXPECT_EQ(nodes[k].x, want[k]) << k;
  EXPECT_EQ(geo.xunits, 86400);
}

// The height is rate times 150 / ymax: 333 gives 49.95, so 50. A ymax of zero or less puts the
// sample at height 0 and sets yunits to -1.
TEST(NormalizeTest, Heights) {
  struct {
    float ymax;
    float rate;
    int32_t y;
    int64_t yunits;
  } cases[] = {
      {1000, 500, 75, 1},   {1000, 333, 50, 1},  {1000, 1000, 150, 1},
      {150, -3, -2, 1},     {0, 500, 0, -1},     {-1, 500, 0, -1},
  };
  for (const auto& c : cases) {
    PlotGeometry geo = geometry(3600, c.ymax);
    std::vector<DataPoint> nodes = make_list({1000000}, {c.rate});
    normalize(&nodes[0], geo, &geo);
    EXPECT_EQ(nodes[0].y, c.y) << c.ymax << " " << c.rate;
    EXPECT_EQ(geo.yunits, c.yunits) << c.ymax;
  }
}

// One second before the origin is enough: x becomes INT32_MIN instead of a small negative or zero
// column.
TEST(NormalizeTest, SampleBeforeTheOriginIsOffTheGrid) {
  PlotGeometry geo = geometry(86400, 1000);
  std::vector<DataPoint> nodes = make_list({999999}, {1});
  normalize(&nodes[0], geo, &geo);
  EXPECT_EQ(nodes[0].x, INT32_MIN);
}

TEST(NormalizeTest, YUnitThresholds) {
  struct {
    float ymax;
    int64_t yunits;
  } cases[] = {{0.5f, 1},           {1000, 1},           {1000.5f, 1000},
               {1000000, 1000},     {1000001, 1000000},  {1000000000, 1000000},
               {2000000000, 1000000000}, {0, -1},         {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(y_units_for(c.ymax), c.yunits) << c.ymax;
}

// Each limit still belongs to the smaller unit: 3600 keeps 3600, 3601 moves to 86400. A span of 0
// returns the second argument unchanged, which is why normalize below leaves xunits at 42, even
// with an empty list.
TEST(NormalizeTest, XUnitThresholds) {
  struct {
    int32_t xmax;
    int32_t xunits;
  } cases[] = {{1, 3600},          {3600, 3600},       {3601, 86400},      {604800, 86400},
               {311040000, 86400}, {311040001, 604800}, {1719402496, 604800},
               {1719402497, 2419200}, {0, 77},          {-5, 2419200}};
  for (const auto& c : cases) EXPECT_EQ(x_units_for(c.xmax, 77), c.xunits) << c.xmax;
  PlotGeometry geo = geometry(0, 1);
  geo.xunits = 42;
  normalize(nullptr, geo, &geo);
  EXPECT_EQ(geo.xunits, 42);
}

// Rounding adds 0.5 and cuts toward zero, so negative values lean upward: -3.4 becomes -2.9 and
// then -2. Results that do not fit 32 bits give INT32_MIN for either sign.
TEST(NormalizeTest, RoundingAndOverflow) {
  struct {
    float value;
    float scale;
    int32_t pixel;
  } cases[] = {{2.4f, 1, 2},  {2.5f, 1, 3},         {-2.5f, 1, -2},
               {-3.4f, 1, -2}, {3e9f, 1, INT32_MIN}, {-3e9f, 1, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(scale_to_pixel(c.value, c.scale), c.pixel) << c.value;
}

TEST(NormalizeTest, TracesAtLevelThree) {
  config.verbosity = 3;
  FILE* saved = diag_stream;
  char* buf = nullptr;
  size_t len = 0;
  diag_stream = open_memstream(&buf, &len);
  PlotGeometry geo = geometry(3600, 1000);
  // The first two samples both land in column 0 (one second is 0.14 pixel) and leave no line in
  // the trace; the third, in column 500, does.
  std::vector<DataPoint> nodes = make_list({1000000, 1000001, 1003600}, {500, 500, 1000});
  normalize(&nodes[0], geo, &geo);
  fclose(diag_stream);
  diag_stream = saved;
  // Verbosity is global, so it goes back to 0 to keep later tests free of traces.
  config.verbosity = 0;
  EXPECT_EQ(std::string(buf, len),
            "Normalize (normalize).\n"
            "  X-Max = 3600 Y-Max = 1000.000\n"
            "  X-units = 3600 Y-units = 1\n"
            "  XPixels/Sec = 0.138889\n"
            "  YPixels/Bit = 0.1500000060\n"
            "  Timeoffset = 1000000\n"
            "  TS=1003600 T=3600 X=500 R=1000.000 RN=1000.00000 Y=150\n");
  free(buf);
}

}  // namespace
