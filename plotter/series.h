// Series drawing: one normalised sample list as a line, a filled area or impulses,
// with runs of zeros left out, thinned by the skip rule and carried on to the current time.
#pragma once

#include <gd.h>

#include <cstdint>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

// The skip of the thinning rule: the low 32 bits of `datapoints` divided by
// `xplot`, rounded up. `xplot` must not be 0.
int plot_skip(int64_t datapoints, int xplot);

// The x pixel that the current time `now` falls on. Returns 1 when it lies
// between 0 and xplot inclusive, 0 when it lies before or past the plot or
// `now` is before the origin (a pixel outside 32 bits is stored as -2147483648).
int extension_pixel(const PlotGeometry& geo, int64_t now, int* pixel);

// Clock of the extension; tests may replace it.
extern int64_t (*series_now)();

// Draws `series` (not empty) in palette colour `color`; `filled` asks for the
// area beneath the line (impulses win over it).
void plot_line(const DataPoint* series, gdImagePtr im, const PlotGeometry& geo, int color,
               int filled);
