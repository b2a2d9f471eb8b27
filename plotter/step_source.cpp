// Step source of the plotter: source choice by rows per pixel column, the step
// range query, and step rows turned into samples and legend figures.
#include "plotter/step_source.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/step_schema.h"
#include "plotter/step_statement.h"

namespace {

struct SourceLevel {
  int64_t length;      // 0: the poll interval
  const char* suffix;  // of the step table's name
  const char* name;
};
// Indexed by PlotSource, so the entries must stay in the order raw, hour, day.
constexpr SourceLevel kSources[] = {{0, "", "raw"},
                                    {kStepLevels[0].length, kStepLevels[0].suffix, "hour"},
                                    {kStepLevels[1].length, kStepLevels[1].suffix, "day"}};

// The step columns the range query reads, in the order of StepQueryColumn.
std::string step_query_columns() {
  using C = StepColumn;
  // The rows are read by position, so this order must match StepQueryColumn. The sum and the last
  // time come first because populate_rows takes columns 0 and 1 as counter and time stamp.
  return step_column_list({C::kSumCounter, C::kLastTime, C::kRatedCounter, C::kRatedSeconds,
                           C::kRated, C::kRateSum, C::kRateMax, C::kRateLast});
}

double cell_double(const char* text) { return text == nullptr ? 0 : strtod(text, nullptr); }
uint64_t cell_uint(const char* text) { return text == nullptr ? 0 : strtoull(text, nullptr, 10); }
// A sum column's exact value; 0 for a text that is none (never written).
StepSum cell_sum(const char* text) {
  StepSum v = 0;
  return parse_step_sum(text, &v) == 0 ? v : 0;
}

void step_hook(DataPoint* p, MYSQL_ROW row, unsigned fields, void* context) {
  // step_row_add indexes columns up to kQueryRateLast, so a shorter row is left alone and its node
  // keeps the rate it had.
  if (fields < kStepQueryColumnCount) return;
  p->rate = step_row_add(static_cast<StepFigures*>(context), row);
}

}  // namespace

float step_values_add(StepFigures* a, const StepValues& v) {
  a->total += cell_sum(v.sum);
  // Without rated seconds there is nothing to divide by, and `held` keeps the previous step's
  // rate. Otherwise a rated sum of 6000 over 300 seconds with factor 8 gives 160.
  if (v.rated_seconds > 0)
    a->held = static_cast<float>(static_cast<double>(cell_sum(v.rated_counter)) / v.rated_seconds *
                                 a->factor);
  if (a->held > a->line_max) a->line_max = a->held;
  a->rated += v.rated;
  a->rate_sum += v.rate_sum;
  if (v.rate_max > a->max) a->max = v.rate_max;
  // A step without a last rate leaves `cur` at the value of an earlier step, so the figure comes
  // from the newest step that has one.
  if (v.has_rate_last) {
    a->has_cur = 1;
    a->cur = v.rate_last;
  }
  return a->held;
}

float step_row_add(StepFigures* a, const char* const* row) {
  StepValues v{};
  v.sum = row[kQuerySum];
  v.rated_counter = row[kQueryRatedCounter];
  v.rated_seconds = cell_double(row[kQueryRatedSeconds]);
  v.rated = cell_uint(row[kQueryRated]);
  v.rate_sum = cell_double(row[kQueryRateSum]);
  v.rate_max = cell_double(row[kQueryRateMax]);
  v.has_rate_last = row[kQueryRateLast] != nullptr;
  v.rate_last = cell_double(row[kQueryRateLast]);
  return step_values_add(a, v);
}

SeriesStats step_figures_stats(const StepFigures& a) {
  SeriesStats stats{};
  stats.total = static_cast<uint64_t>(a.total);  // modulo 2^64, as the raw rows' total
  // The factor is applied here for max, avg and cur, which are collected unscaled; `held` and
  // `line_max` already contain it.
  stats.max = static_cast<float>(a.max * a.factor);
  // The mean is weighted by rated rows, not by steps: sums of 30 over 3 rows and 50 over 1 row
  // give 80 / 4 = 20, where averaging the two step means would give 30.
  if (a.rated > 0)
    stats.avg = static_cast<float>(a.rate_sum / static_cast<double>(a.rated) * a.factor);
  stats.cur = a.has_cur ? static_cast<float>(a.cur * a.factor) : a.held;
  return stats;
}

double plot_rows_per_column(PlotSource source, int64_t begin, int64_t end, int32_t xplot,
                            uint32_t interval) {
  const double length = kSources[source].length > 0 ? static_cast<double>(kSources[source].length)
                                                    : static_cast<double>(interval);
  // An interval or width of 0 gives 0 rows per column, which plot_source_for takes as fine enough,
  // so raw rows are chosen.
  if (!(length > 0) || xplot <= 0) return 0;
  return static_cast<double>(end - begin) / length / static_cast<double>(xplot);
}

PlotSource plot_source_for(int64_t begin, int64_t end, int32_t xplot, uint32_t interval) {
  // The finest source is tried first. At 400 pixels and a 300-second interval, a day has 0.72 raw
  // rows per column and stays raw; a week has 5.04, but 0.42 as hours, so it takes hour steps.
  for (PlotSource s : {kSourceRaw, kSourceHour})
    if (plot_rows_per_column(s, begin, end, xplot, interval) <= kMaxRowsPerColumn) return s;
  return kSourceDay;
}

int64_t plot_source_spacing(PlotSource source, uint32_t interval) {
  const int64_t length = kSources[source].length;
  return length != 0 ? length : int64_t{interval};
}

const char* plot_source_name(PlotSource source) { return kSources[source].name; }

int step_range_query(char* out, size_t size, const char* database, const char* table,
                     PlotSource source, int32_t iid, int64_t begin, int64_t end) {
  if (source == kSourceRaw) return -1;
  const std::string qualified = step_table_name(database, table, kSources[source].suffix);
  if (qualified.empty()) return -1;
  const long long length = kSources[source].length;
  // The lower bound reaches back one step length to include the step that straddles begin: with
  // begin 10000 and hour steps the bound is 6400, so the step at 7200, which runs to 10800, is
  // read.
  const int n = snprintf(out, size,
                         "SELECT %s FROM %s WHERE `id`=%d AND `step` > %lld AND `step` <= %lld "
                         "ORDER BY `step` ASC",
                         step_query_columns().c_str(), qualified.c_str(), iid,
                         static_cast<long long>(begin) - length, static_cast<long long>(end));
  return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int populate_steps(const char* query, MYSQL* conn, DataPoint** head, const PlotSettings& settings,
                   PlotTotals* totals, int32_t factor, SeriesStats* stats, float* line_max) {
  StepFigures a;
  a.factor = static_cast<double>(factor);
  int rc = step_statement_populate(query, conn, head, settings, totals, &a);
  // The text query is the fallback. The prepared path reports kStepStatementNotRun only before it
  // reads a row, so `a`, the list and the totals are still untouched and nothing is counted twice.
  if (rc == kStepStatementNotRun)
    rc = populate_rows(query, conn, head, settings, totals, step_hook, &a);
  *stats = SeriesStats{};
  *line_max = 0;
  // On failure the caller still gets zeroed figures, never those of a partly read series.
  if (rc < 0) return rc;
  *stats = step_figures_stats(a);
  *line_max = a.line_max;
  return rc;
}
