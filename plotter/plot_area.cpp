// The plot area's place in the image: the coordinate bound of every GD call.
#include "plotter/plot_area.h"

int clamp_coord(int64_t v) {
  if (v > kCoordLimit) return static_cast<int>(kCoordLimit);
  if (v < -kCoordLimit) return static_cast<int>(-kCoordLimit);
  return static_cast<int>(v);
}
