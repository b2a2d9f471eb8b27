// Tests of the coordinate bound every GD call of the plotter goes through.
#include "plotter/plot_area.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PlotAreaTest, CoordinatesClampAtTwoToThe24) {
  struct Row {
    int64_t v;
    int clamped;
  } rows[] = {{0, 0},
              {-5, -5},
              {16777216, 16777216},
              {16777217, 16777216},
              {-16777216, -16777216},
              {-16777217, -16777216},
              {INT64_C(-2147483648) + 50, -16777216},
              {INT64_MAX, 16777216},
              {INT64_MIN, -16777216}};
  for (const Row& r : rows) EXPECT_EQ(clamp_coord(r.v), r.clamped) << r.v;
}

}  // namespace
