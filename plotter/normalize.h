// Normalisation: a series mapped onto the pixel grid of the plot area, and the
// x and y units chosen from the span and the y maximum.
#pragma once

#include <cstdint>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

// Sets x and y of every sample and xunits/yunits of `totals` from its xmax,
// ymax and timeoffset and the settings' xplot and yplot. Accepts an empty list.
void normalize(DataPoint* list, const PlotSettings& settings, PlotTotals* totals);

// The unit choices of normalize. x_units_for returns `current` for xmax 0.
int32_t x_units_for(int32_t xmax, int32_t current);
int64_t y_units_for(float ymax);

// A scaled value rounded as normalize does: single-precision product, +0.5 in
// double, truncated; outside the int32 range it becomes -2147483648.
int32_t scale_to_pixel(float value, float scale);
