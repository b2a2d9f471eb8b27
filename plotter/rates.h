// Rates, totals and aggregation: stored deltas or gauge readings turned into
// the values on the y axis, and the per-column sum of a table's series.
#pragma once

#include <cstdint>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

// Gauge and impulse mode: rate = counter x factor; fills all of `stats`.
void calculate_total(DataPoint* list, SeriesStats* stats, int32_t factor);

// Normal mode: per-second rates with the poll-skew rules of the Config; fills all of `stats`.
void calculate_rate(DataPoint* list, SeriesStats* stats, int32_t factor);

// Adds `other` into `aggr` column by column (by x), raising geo->ymax and
// aggr_stats' max and cur at matched columns; always adds avg and total.
void dataAggr(DataPoint* aggr, const DataPoint* other, SeriesStats* aggr_stats,
              const SeriesStats* other_stats, PlotGeometry* geo);
