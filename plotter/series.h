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

// Measured drawing (-r, CGI "measured"): the line only where rows were taken.
// Two consecutive rows farther apart than `max_gap` seconds leave a gap; the
// bound is HighSkewSlop x the spacing of the source's rows (Interval for raw
// rows, an hour or a day for steps), the bound past which a rate is skewed.

// 1 when rows at times `earlier` and `later` lie more than `max_gap` seconds apart.
int rows_gap(int64_t earlier, int64_t later, double max_gap);

// What plot_line_measured draws for `series`: as line_plan, except that the
// walk starts at the first sample (nothing left of it) and a sample reached
// across a gap between two consecutive rows (kept or passed over) starts a new
// run instead of being joined to the one before. A run's first sample at y
// other than 0 is one segment of its own, so that a lone row still shows.
LinePlan measured_line_plan(const DataPoint* series, int skip, double max_gap);

// 1 when the extension to the current time `now` is drawn from the last row,
// taken at `last`: when the row is at most `max_gap` seconds old.
int measured_extends(int64_t last, int64_t now, double max_gap);

// Clock of the extension; tests may replace it.
extern int64_t (*series_now)();

// Draws `series` (not empty) in palette colour `color`; `filled` asks for the
// area beneath the line (impulses win over it).
void plot_line(const DataPoint* series, gdImagePtr im, const PlotGeometry& geo, int color,
               int filled);

// plot_line with the measured drawing: measured_line_plan, and the extension
// only when measured_extends.
void plot_line_measured(const DataPoint* series, gdImagePtr im, const PlotGeometry& geo, int color,
                        int filled, double max_gap);
