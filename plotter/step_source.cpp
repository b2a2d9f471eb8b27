// Step source of the plotter: source choice by rows per pixel column, the step
// range query, and step rows turned into samples and legend figures.
#include "plotter/step_source.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/db_session.h"

namespace {

constexpr size_t kMaxNameSize = 64;  // the server's limit for a database or table name

struct SourceLevel {
  int64_t length;  // 0: the poll interval
  const char* suffix;
  const char* name;
};
constexpr SourceLevel kSources[] = {{0, "", "raw"}, {3600, "_hour", "hour"}, {86400, "_day", "day"}};

// Step columns in the order of the query.
enum StepColumn {
  kColSum, kColLast, kColRatedCounter, kColRatedSeconds, kColRated, kColRateSum, kColRateMax,
  kColRateLast, kColCount
};

struct StepAccumulator {
  double factor = 1;
  uint64_t total = 0;
  double rate_sum = 0;
  uint64_t rated = 0;
  double max = 0;
  int has_cur = 0;
  double cur = 0;
  float held = 0;
  float line_max = 0;
};

double cell_double(const char* text) { return text == nullptr ? 0 : strtod(text, nullptr); }
uint64_t cell_uint(const char* text) { return text == nullptr ? 0 : strtoull(text, nullptr, 10); }

void step_hook(DataPoint* p, MYSQL_ROW row, unsigned fields, void* context) {
  StepAccumulator* a = static_cast<StepAccumulator*>(context);
  if (fields < kColCount) return;
  a->total += cell_uint(row[kColSum]);
  const double seconds = cell_double(row[kColRatedSeconds]);
  if (seconds > 0) a->held = static_cast<float>(cell_double(row[kColRatedCounter]) / seconds *
                                                a->factor);
  p->rate = a->held;
  if (p->rate > a->line_max) a->line_max = p->rate;
  a->rated += cell_uint(row[kColRated]);
  a->rate_sum += cell_double(row[kColRateSum]);
  const double max = cell_double(row[kColRateMax]);
  if (max > a->max) a->max = max;
  if (row[kColRateLast] != nullptr) {
    a->has_cur = 1;
    a->cur = cell_double(row[kColRateLast]);
  }
}

}  // namespace

double plot_rows_per_column(PlotSource source, int64_t begin, int64_t end, int32_t xplot,
                            uint32_t interval) {
  const double length = kSources[source].length > 0 ? static_cast<double>(kSources[source].length)
                                                     : static_cast<double>(interval);
  if (!(length > 0) || xplot <= 0) return 0;
  return static_cast<double>(end - begin) / length / static_cast<double>(xplot);
}

PlotSource plot_source_for(int64_t begin, int64_t end, int32_t xplot, uint32_t interval) {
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
  const std::string db = std::string(database) + "_steps";
  const std::string name = std::string(table) + kSources[source].suffix;
  if (source == kSourceRaw || db.size() > kMaxNameSize || name.size() > kMaxNameSize) return -1;
  const long long length = kSources[source].length;
  const int n = snprintf(out, size,
                         "SELECT `sum_counter`, `last_time`, `rated_counter`, `rated_seconds`, "
                         "`rated`, `rate_sum`, `rate_max`, `rate_last` FROM %s.%s WHERE "
                         "`id`=%d AND `step` > %lld AND `step` <= %lld ORDER BY `step` ASC",
                         sql_identifier(db).c_str(), sql_identifier(name).c_str(), iid,
                         static_cast<long long>(begin) - length, static_cast<long long>(end));
  return n >= 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int populate_steps(const char* query, MYSQL* conn, DataPoint** head, PlotGeometry* geo,
                   int32_t factor, SeriesStats* stats, float* line_max) {
  StepAccumulator a;
  a.factor = static_cast<double>(factor);
  const int rc = populate_rows(query, conn, head, geo, step_hook, &a);
  *stats = SeriesStats{};
  *line_max = 0;
  if (rc < 0) return rc;
  stats->total = a.total;
  stats->max = static_cast<float>(a.max * a.factor);
  if (a.rated > 0) stats->avg = static_cast<float>(a.rate_sum / static_cast<double>(a.rated) *
                                                   a.factor);
  stats->cur = a.has_cur ? static_cast<float>(a.cur * a.factor) : a.held;
  *line_max = a.line_max;
  return rc;
}
