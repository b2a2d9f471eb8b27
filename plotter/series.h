// Series drawing: one normalised sample list as a line, a filled area or impulses,
// with runs of zeros left out, thinned by the skip rule and carried on to the current time.
#pragma once

#include <gd.h>

#include <cstdint>
#include <vector>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

// The skip of the thinning rule: the low 32 bits of `datapoints` divided by
// `xplot`, rounded up. `xplot` must not be 0.
int plot_skip(int64_t datapoints, int xplot);

// The x pixel that the current time `now` falls on. Returns 1 when it lies
// between 0 and xplot inclusive, 0 when it lies before or past the plot or
// `now` is before the origin (a pixel outside 32 bits is stored as -2147483648).
int extension_pixel(const PlotGeometry& geo, int64_t now, int* pixel);

// One segment of a line, in plot offsets (x right of the left edge, y above the
// baseline), from the last kept sample to the one it leads to.
struct LineSegment {
  int x1, y1, x2, y2;
};

// What plot_line draws for `series`, decided without drawing: the segments in
// drawing order and the last kept sample, where the extension starts. The walk
// starts at (0, first y); a sample whose x is the last kept x + skip + 2 is
// passed over (the last kept sample stays); a sample at y 0 after one at y 0
// is kept but draws nothing, so runs of zeros are left out.
struct LinePlan {
  std::vector<LineSegment> segments;
  int lastx;
  int lasty;
};
LinePlan line_plan(const DataPoint* series, int skip);

// Clock of the extension; tests may replace it.
extern int64_t (*series_now)();

// Draws `series` (not empty) in palette colour `color`; `filled` asks for the
// area beneath the line (impulses win over it).
void plot_line(const DataPoint* series, gdImagePtr im, const PlotGeometry& geo, int color,
               int filled);
