// JSON answer of the plotter (-j, CGI "json"): the series of a request as times
// and rates, with the legend figures and percentiles of the same run, for the web page's charts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plotter/retrieval.h"
#include "plotter/step_source.h"

// Most points one series of an answer holds; past it consecutive rows are
// taken together (the largest rate of each bunch, at its last time).
constexpr size_t kJsonMaxPoints = 10000;

// One point of a series: a rate at a time, or a gap (null in the answer) where
// two consecutive rows lie farther apart than the gap bound.
struct JsonPoint {
  int64_t time;
  float rate;
  int gap;
};

// The points of a sample list in time order: each sample's rate, with a gap
// point half way between two consecutive samples more than `max_gap` seconds
// apart. With more than `max_points` samples (0: no bound), runs of
// ceil(n / max_points) consecutive samples become one point with the largest
// rate of the run at the time of its last sample, a gap kept after its run.
std::vector<JsonPoint> json_points(const DataPoint* list, double max_gap, size_t max_points);

// One series (or a table's sum) of the answer, as drawn and as in its legend.
struct JsonSeries {
  std::string name;  // the legend's name, shortened as on the graph
  std::string table;
  int32_t iid;  // -1 for a table's sum
  PlotSource source;
  int64_t rows;  // samples in the span
  int drawn;     // 0 for the newest row from outside the span
  SeriesStats stats;
  std::string legend;  // the legend row's text
  double max_gap;
  int extends;        // the measured drawing extends the line to now
  std::string error;  // the database's reason when the rows could not be read
  std::vector<JsonPoint> points;
};

// The percentile line of a table: its rate.
struct JsonPercentile {
  std::string table;
  int32_t percentile;
  float rate;
};

struct PlotJson {
  int64_t begin;
  int64_t end;
  int64_t now;
  std::string units;
  int32_t factor;
  uint32_t interval;
  std::string title;
  std::vector<JsonSeries> series;
  std::vector<JsonPercentile> percentiles;
};

// A float as a JSON number ("%.9g": read back to the same float), null when
// it is not finite.
std::string json_number(double value);

// The answer's text: one object with begin, end, now, units, factor,
// interval, title, series (each with name, table, id (null for a sum),
// source, rows, drawn, total, max, avg, cur, legend, max_gap, extends, error
// (when there is one) and points as [time, rate or null] pairs) and
// percentiles. Every string is written by json_append_string.
std::string plot_json_text(const PlotJson& answer);

// Writes `body` and a newline into `outputfile`, or to standard output behind
// "Content-Type: application/json; charset=utf-8" when it is null. Returns 0;
// -1 after a message on diag_stream when the file cannot be written.
int write_json(const std::string& body, const char* outputfile);
