// Rates and totals: stored deltas or gauge readings turned into the values on
// the y axis, with their legend figures.
#pragma once

#include <cstdint>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

// Gauge and impulse mode: rate = counter x factor; fills all of `stats`.
void calculate_total(DataPoint* list, SeriesStats* stats, int32_t factor);

// Normal mode: per-second rates with the poll-skew rules of the Config; fills all of `stats`.
void calculate_rate(DataPoint* list, SeriesStats* stats, int32_t factor);
