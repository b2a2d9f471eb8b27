// The plot area's place in the image: the bands around it, and the
// bound that keeps every pixel coordinate handed to GD in range.
#pragma once

#include <cstdint>

constexpr int kLeftBand = 50;   // pixels left of the plot area
constexpr int kTopBand = 20;    // pixels above the plot area
constexpr int kRightBand = 20;  // pixels right of the plot area

// Pixel coordinates handed to GD stay within +-kCoordLimit, so that points far
// outside the image (a sample before the origin lands at -2^31) cannot overflow.
constexpr int64_t kCoordLimit = 1 << 24;

// `v` clamped to +-kCoordLimit.
int clamp_coord(int64_t v);
