// Percentile line: the stable merge sort of a sample list by rate, the pick of
// the sample at a percentile, and the red line at its height.
#pragma once

#include <gd.h>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

// Relinks the list in place, largest rate first, equal rates in their previous
// order (bottom-up merge sort). Returns the new head; an empty list stays empty.
DataPoint* sort_by_rate(DataPoint* list);

// The sample `count * (1 - percentile / 100)` steps (single precision,
// truncated) from the head of a sorted list: 0 or fewer steps give the head,
// steps reaching the end give the last sample. Null for an empty list.
DataPoint* percentile_point(DataPoint* sorted, int percentile);

// Allocates a fresh red and draws it across the plot area at the sample's height.
void plot_Nth(gdImagePtr im, const PlotGeometry& geo, const DataPoint* sample);
