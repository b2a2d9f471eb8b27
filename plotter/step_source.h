// Step source of the plotter (option -s, CGI parameter "steps"): the choice
// between raw rows and the hour or day steps kelpconsolidate keeps, the range
// query of a step table, and its rows read into a series with its legend figures.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <cstdint>

#include "common/step_schema.h"
#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

constexpr size_t kStepQuerySize = 768;  // the step range query (two names of up to 64 bytes)
// A source is fine enough while it has at most this many rows per pixel column.
constexpr double kMaxRowsPerColumn = 1.5;

enum PlotSource { kSourceRaw = 0, kSourceHour = 1, kSourceDay = 2 };

// The finest source whose rows per pixel column over (begin, end] stay at or
// below kMaxRowsPerColumn: raw rows (one per `interval`), hour or day steps;
// day steps when none does.
PlotSource plot_source_for(int64_t begin, int64_t end, int32_t xplot, uint32_t interval);

// Rows of `source` per pixel column over the span.
double plot_rows_per_column(PlotSource source, int64_t begin, int64_t end, int32_t xplot,
                            uint32_t interval);

// Seconds between two rows of `source`: `interval` for raw rows, an hour or a day.
int64_t plot_source_spacing(PlotSource source, uint32_t interval);

// "raw", "hour" or "day".
const char* plot_source_name(PlotSource source);

// The range query of the steps of `source` (hour or day) of `table` and id
// `iid` that overlap (begin, end], ascending, in database `database` + "_steps".
// Returns 0; -1 when the names are too long for the server or the text does
// not fit in `size` bytes.
int step_range_query(char* out, size_t size, const char* database, const char* table,
                     PlotSource source, int32_t iid, int64_t begin, int64_t end);

// The columns of a step range query's row, in their order.
enum StepQueryColumn {
  kQuerySum,
  kQueryLastTime,
  kQueryRatedCounter,
  kQueryRatedSeconds,
  kQueryRated,
  kQueryRateSum,
  kQueryRateMax,
  kQueryRateLast,
  kStepQueryColumnCount
};

// The figures of the step rows read so far. Sums are read exactly from their
// decimal text (DECIMAL(39,0), past 2^64), so that a step's rate is its
// rated differences per rated second whatever their sum.
struct StepFigures {
  double factor = 1;
  StepSum total = 0;  // the steps' sums of differences
  double rate_sum = 0;
  uint64_t rated = 0;
  double max = 0;
  int has_cur = 0;
  double cur = 0;
  float held = 0;  // the rate of the newest step with one
  float line_max = 0;
};

// One row of a step range query as read: the two sums as their exact decimal
// text (null reads as 0), the other columns as numbers.
struct StepValues {
  const char* sum;
  const char* rated_counter;
  double rated_seconds;
  uint64_t rated;
  double rate_sum;
  double rate_max;
  int has_rate_last;  // 0: rate_last is NULL (no row of the step has a rate)
  double rate_last;
};

// Adds one row of a step range query to `a`; returns the rate of its sample:
// its rated differences per rated second x factor, or without rated seconds
// the rate held from the step before.
float step_values_add(StepFigures* a, const StepValues& v);

// step_values_add of a row as text (columns in StepQueryColumn order), each
// number read as the text protocol gives it.
float step_row_add(StepFigures* a, const char* const* row);

// The legend figures of the steps read: total the sum of their raw rows'
// differences modulo 2^64 (as the raw rows' total is kept), max, avg and cur.
SeriesStats step_figures_stats(const StepFigures& a);

// Runs a step range query as populate does (same traces, same bookkeeping of
// `totals`); every step becomes one sample at the time of its newest raw row,
// with the rate of its rated differences per rated second x `factor` (a step
// without one keeps the rate before it). Fills `stats` from the steps: total
// the sum of their raw rows' differences, max the largest and avg the mean of
// the raw rows' own rates, cur the newest raw row's rate (each x `factor`),
// and *line_max with the largest sample rate. Returns what populate returns.
int populate_steps(const char* query, MYSQL* conn, DataPoint** head, const PlotSettings& settings,
                   PlotTotals* totals, int32_t factor, SeriesStats* stats, float* line_max);
