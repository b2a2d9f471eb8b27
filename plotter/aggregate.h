// Aggregation: the series of one table summed, pixel column by pixel column,
// into one sample list with the legend figures of the sum.
//
// The rule: the sum has a sample at every column where any series has one, as
// many there as the series with the most samples in that column has. Each
// series adds, to the k-th sum sample of a column, its k-th sample there (its
// last one there when it has fewer); where it has none in that column, its
// latest sample before it, when that is at most `max_age` seconds older than
// the sum sample; else nothing. So ids polled a few seconds apart within a
// round add up to their real total, and no series' sample is dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

// One sample of a table's sum: its column and time (the newest of the samples
// it was formed at), the sum of the rates and of those samples' counters.
struct SumSample {
  int32_t x;
  int64_t timestamp;
  float rate;
  int64_t counter;
};

// The sum of `nseries` normalised lists (any may be empty), by the rule above,
// in column order. The rates are added in single precision in slot order.
std::vector<SumSample> sum_series(const DataPoint* const* series, int nseries, float max_age);

// The legend figures of a sum: total and avg the sums of the series' own
// (the mean of a sum is the sum of the means), max the largest drawn sum (0
// when none is larger), cur the last one (0 without samples).
SeriesStats sum_stats(const std::vector<SumSample>& sums, const SeriesStats* stats, int nseries);

// Aggregate mode for one table: series[0] becomes the list of the sums (null
// when every series is empty) and stats[0] their figures; totals->ymax is raised
// to the largest sum. The age bound of the rule is HighSkewSlop x Interval of
// the configuration. A node that cannot be allocated ends the process with -1
// after "  Fatal malloc error in dataAggr.", as in populate.
void dataAggr(DataPoint** series, SeriesStats* stats, int nseries, PlotTotals* totals);
