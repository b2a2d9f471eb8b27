// kelpplot: one straight run from the request to the finished PNG graph.
//
// The drawing order decides what covers what, so it is fixed: background,
// plot area and grid; per table in slot order its line(s), each followed by
// its legend row; the percentile lines in table order; the frame; the arrow;
// time and value labels; unit label, version label and title. With -j the same
// run writes its series, legend figures and percentiles as JSON instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cgi.h"
#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "inventory/json_text.h"
#include "plotter/aggregate.h"
#include "plotter/bad_request.h"
#include "plotter/canvas.h"
#include "plotter/cgi_params.h"
#include "plotter/debug_log.h"
#include "plotter/labels.h"
#include "plotter/normalize.h"
#include "plotter/overview.h"
#include "plotter/percentile.h"
#include "plotter/plot_json.h"
#include "plotter/plot_mode.h"
#include "plotter/plot_options.h"
#include "plotter/plot_request.h"
#include "plotter/plotter_state.h"
#include "plotter/rates.h"
#include "plotter/retrieval.h"
#include "plotter/series.h"
#include "plotter/step_source.h"

namespace {

constexpr int64_t kMinTimeOffsetStart = 2000000000;
constexpr size_t kLegendTextSize = 512;

// The sample lists and legend figures of every (table slot, id slot) pair, the
// colour cursor and the legend row count of the run.
struct PlotRun {
  DataPoint* series[kMaxTables][kMaxIids];
  SeriesStats stats[kMaxTables][kMaxIids];
  ColorNode* cursor;
  int32_t legend_row;
  // With -s: the source each pair was read from, and the largest drawn rate
  // of a pair read from steps (its legend max is the raw rows' largest).
  PlotSource source[kMaxTables][kMaxIids];
  float line_max[kMaxTables][kMaxIids];
  // With -j: the database's reason when a pair's rows could not be read.
  std::string error[kMaxTables][kMaxIids];
};

PlotRun plot_run;
PlotJson plot_json;  // with -j: the answer, filled as the run draws

[[noreturn]] void driver_fail() {
  fflush(diag_stream);
  exit(-1);
}

void driver_read_request(PlotMode mode, int argc, char** argv) {
  plot_request = PlotRequest{};
  plot_geometry = PlotGeometry{};
  config_defaults(&config);
  if (mode == kPlotCgi) {
    read_cgi_params(&plot_request, &plot_geometry);
    // A refused request gets its 413 or 400 answer, one without its span the
    // 400 answer; neither gets an image.
    if (cgi_answer_refusal(stdout) < 0) exit(0);
    if (cgi_require_span(stdout) < 0) exit(0);
  } else {
    read_options(argc, argv, &plot_request, &plot_geometry);
  }
  request_finish(&plot_geometry);
}

// With -s: the steps of the pair when the span is long enough for them and
// they are there; returns whether the pair was read from them.
bool driver_populate_steps(int t, int i) {
  const PlotGeometry& geo = plot_geometry;
  const char* table = plot_request.tables[t];
  if (geo.gauge || geo.impulses) {
    diag(1, "  Source: raw rows of %s (gauges and impulses are drawn from raw rows).\n", table);
    return false;
  }
  const PlotSource source = plot_source_for(geo.begin, geo.end, geo.xplot, config.Interval);
  const double per_column =
      plot_rows_per_column(kSourceRaw, geo.begin, geo.end, geo.xplot, config.Interval);
  if (source == kSourceRaw) {
    diag(1, "  Source: raw rows of %s (%.2f rows per pixel column).\n", table, per_column);
    return false;
  }
  char query[kStepQuerySize];
  if (step_range_query(query, sizeof query, config.DB_Database, table, source, plot_request.iids[i],
                       geo.begin, geo.end) < 0) {
    diag(1, "  Source: raw rows of %s (names too long for its steps).\n", table);
    return false;
  }
  diag(1, "  Source: %s steps of %s (%.2f rows per pixel column, %.2f raw).\n",
       plot_source_name(source), table,
       plot_rows_per_column(source, geo.begin, geo.end, geo.xplot, config.Interval), per_column);
  if (populate_steps(query, plot_db.get(), &plot_run.series[t][i], plot_geometry, &plot_geometry,
                     plot_request.factor, &plot_run.stats[t][i], &plot_run.line_max[t][i]) >= 0) {
    plot_run.source[t][i] = source;
    return true;
  }
  diag(1, "  Source: raw rows of %s (no %s steps of id %d).\n", table, plot_source_name(source),
       plot_request.iids[i]);
  return false;
}

// Range query, then the newest row when the span holds none.
void driver_populate(int t, int i) {
  if (plot_request.steps && driver_populate_steps(t, i)) return;
  const char* table = plot_request.tables[t];
  const int32_t iid = plot_request.iids[i];
  DataPoint** head = &plot_run.series[t][i];
  char query[kQuerySize];
  if (range_query(query, sizeof query, table, iid, plot_geometry.begin, plot_geometry.end) == 0 &&
      populate(query, plot_db.get(), head, plot_geometry, &plot_geometry) >= 0)
    return;
  if (last_row_query(query, sizeof query, table, iid) == 0 &&
      populate(query, plot_db.get(), head, plot_geometry, &plot_geometry) >= 0)
    return;
  if (plot_request.json && mysql_errno(plot_db.get()) != 0)
    plot_run.error[t][i] = mysql_error(plot_db.get());
  diag(3, "  No data to populate() for table: %d int: %d\n", t, i);
}

// Axis bookkeeping after one pair was read, then its rates or totals.
void driver_account(int t, int i) {
  PlotGeometry& geo = plot_geometry;
  const uint64_t span = static_cast<uint64_t>(geo.end) - static_cast<uint64_t>(geo.timeoffset);
  if (span > static_cast<uint64_t>(static_cast<int64_t>(geo.xmax)))
    geo.xmax = static_cast<int32_t>(static_cast<uint32_t>(span));
  if (static_cast<uint64_t>(geo.timeoffset) < static_cast<uint64_t>(geo.mintimeoffset))
    geo.mintimeoffset = geo.timeoffset;
  SeriesStats& stats = plot_run.stats[t][i];
  if (plot_run.source[t][i] != kSourceRaw) {
    // Rates and figures came with the steps; the axis fits the drawn line.
    if (!geo.scaley && plot_run.line_max[t][i] > geo.ymax) geo.ymax = plot_run.line_max[t][i];
  } else if (geo.gauge || geo.impulses) {
    calculate_total(plot_run.series[t][i], &stats, plot_request.factor);
    if (!geo.scaley && stats.max > geo.ymax)
      geo.ymax = static_cast<float>(static_cast<double>(stats.max) * 1.05);
  } else {
    calculate_rate(plot_run.series[t][i], &stats, plot_request.factor);
    if (!geo.scaley && stats.max > geo.ymax) geo.ymax = stats.max;
  }
}

void driver_retrieve() {
  for (int t = 0; t < plot_request.ntables; t++)
    for (int i = 0; i < plot_request.niids; i++) {
      driver_populate(t, i);
      driver_account(t, i);
    }
}

void driver_legend(gdImagePtr im, char* text, const SeriesStats& stats) {
  plot_legend(im, plot_geometry, plot_run.cursor->color, text, plot_run.legend_row, stats);
  if (plot_request.steps)
    diag(1, "  Legend: %s\n", legend_row_text(plot_geometry, text, stats).c_str());
  plot_run.legend_row++;
}

// 1 when series[t][i] holds a row of the span; a series holding only the
// newest row from outside it (the fallback of an empty span) is not drawn.
int driver_in_span(int t, int i) {
  return series_in_span(plot_run.series[t][i], plot_geometry.begin, plot_geometry.end);
}

// In aggregate mode a series with no row of the span is left out of the sum,
// its figures too.
void driver_drop_outside(int t, int i) {
  if (driver_in_span(t, i)) return;
  plot_run.series[t][i] = nullptr;
  plot_run.stats[t][i] = SeriesStats{};
}

// The gap bound of the measured drawing for pair (t, i), or for every id of
// table t when i is -1: HighSkewSlop x the row spacing of the coarsest source read.
double driver_max_gap(int t, int i) {
  int64_t spacing = plot_source_spacing(kSourceRaw, config.Interval);
  for (int k = 0; k < plot_request.niids; k++) {
    if (i >= 0 && k != i) continue;
    const int64_t s = plot_source_spacing(plot_run.source[t][k], config.Interval);
    if (s > spacing) spacing = s;
  }
  return static_cast<double>(config.HighSkewSlop) * static_cast<double>(spacing);
}

// The line of pair (t, i) (i -1: a table's sum) as asked: the default drawing, or measured.
void driver_plot_line(const DataPoint* list, gdImagePtr im, int t, int i, int fill) {
  if (plot_request.measured)
    plot_line_measured(list, im, plot_geometry, plot_run.cursor->color, fill, driver_max_gap(t, i));
  else
    plot_line(list, im, plot_geometry, plot_run.cursor->color, fill);
}

// With -j: series (t, i) (i -1: the table's sum) into the answer, as drawn and
// with its legend row's text.
void driver_json_series(int t, int i, const DataPoint* list, const char* name,
                        const SeriesStats& stats, int drawn) {
  if (!plot_request.json) return;
  JsonSeries s{};
  s.name = name;
  s.table = plot_request.tables[t];
  s.iid = i < 0 ? -1 : plot_request.iids[i];
  s.source = i < 0 ? plot_run.source[t][0] : plot_run.source[t][i];
  s.drawn = drawn;
  s.stats = stats;
  if (list != nullptr) s.legend = legend_row_text(plot_geometry, name, stats);
  s.max_gap = driver_max_gap(t, i);
  s.error = i < 0 ? plot_run.error[t][0] : plot_run.error[t][i];
  const DataPoint* last = nullptr;
  for (const DataPoint* p = list; p != nullptr; p = p->next) {
    if (p->timestamp > plot_geometry.begin && p->timestamp <= plot_geometry.end) s.rows++;
    last = p;
  }
  int pixel = 0;
  s.extends = drawn && last != nullptr && extension_pixel(plot_geometry, plot_json.now, &pixel) &&
              measured_extends(last->timestamp, plot_json.now, s.max_gap);
  if (drawn) s.points = json_points(list, s.max_gap, kJsonMaxPoints);
  plot_json.series.push_back(std::move(s));
}

// One summed line per table; its sums replace the first series. A table
// none of whose ids has rows draws no line and no legend row; its colour is
// passed over all the same.
void driver_draw_aggregate(gdImagePtr im, int t) {
  DataPoint** row = plot_run.series[t];
  for (int i = 0; i < plot_request.niids; i++) {
    if (row[i] == nullptr) continue;
    normalize(row[i], plot_geometry, &plot_geometry);
    driver_drop_outside(t, i);
  }
  if (plot_request.niids > 1) dataAggr(row, plot_run.stats[t], plot_request.niids, &plot_geometry);
  if (row[0] != nullptr) {
    normalize(row[0], plot_geometry, &plot_geometry);
    driver_plot_line(row[0], im, t, -1, plot_request.filled != 0);
    char text[kLegendTextSize];
    snprintf(text, sizeof text, "%sAVG", plot_request.tables[t]);
    driver_legend(im, text, plot_run.stats[t][0]);
    driver_json_series(t, -1, row[0], text, plot_run.stats[t][0], 1);
  }
  plot_run.cursor = plot_run.cursor->next;
}

void driver_draw_series(gdImagePtr im, int t, int i) {
  DataPoint* list = plot_run.series[t][i];
  char text[kLegendTextSize];
  if (plot_request.tablenames[t] != nullptr)
    snprintf(text, sizeof text, "%s", plot_request.tablenames[t]);
  else
    snprintf(text, sizeof text, "%s%d", plot_request.tables[t], plot_request.iids[i]);
  if (list != nullptr) {
    normalize(list, plot_geometry, &plot_geometry);
    if (config.verbosity >= 3) dump_series(list);
    const int fill = plot_request.filled != 0 && t == 0 && i == 0;
    // A row from outside the span keeps its legend row, not its line.
    if (driver_in_span(t, i)) driver_plot_line(list, im, t, i, fill);
    driver_legend(im, text, plot_run.stats[t][i]);
    driver_json_series(t, i, list, text, plot_run.stats[t][i], driver_in_span(t, i));
  } else {
    // No rows at all: no legend row; the answer names the series with no figures.
    driver_json_series(t, i, nullptr, text, SeriesStats{}, 0);
  }
  plot_run.cursor = plot_run.cursor->next;
}

void driver_draw(gdImagePtr im) {
  for (int t = 0; t < plot_request.ntables; t++) {
    if (plot_request.aggregate)
      driver_draw_aggregate(im, t);
    else
      for (int i = 0; i < plot_request.niids; i++) driver_draw_series(im, t, i);
  }
}

// One red line per table at the percentile of its first series (the sums in
// aggregate mode); a table without samples of the span there gets none.
void driver_percentiles(gdImagePtr im) {
  for (int t = 0; t < plot_request.ntables; t++) {
    if (!driver_in_span(t, 0)) continue;
    plot_run.series[t][0] = sort_by_rate(plot_run.series[t][0]);
    const DataPoint* pick = percentile_point(plot_run.series[t][0], plot_request.percentile);
    if (config.verbosity >= 3) {
      fprintf(diag_stream, "Sorted elements of table %d:\n", t);
      dump_series(plot_run.series[t][0]);
      fprintf(diag_stream, "95th rate: %2.3f y-coord: %d\n", pick->rate, pick->y);
    }
    plot_Nth(im, plot_geometry, pick);
    if (plot_request.json)
      plot_json.percentiles.push_back(
          {plot_request.tables[t], plot_request.percentile, pick->rate});
  }
}

// -O: the figures of every interface over the span of the first two tables
// (ifInOctets and ifOutOctets when none is named), as JSON; returns the exit status.
int driver_overview() {
  Overview ov;
  ov.begin = plot_geometry.begin;
  ov.end = plot_geometry.end;
  ov.now = series_now();
  ov.tables[0] = plot_request.ntables > 0 ? plot_request.tables[0] : "ifInOctets";
  ov.tables[1] = plot_request.ntables > 1    ? plot_request.tables[1]
                 : plot_request.ntables == 0 ? "ifOutOctets"
                                             : "";
  ov.factor = plot_request.factor;
  ov.percentile = plot_request.percentile != 0 ? plot_request.percentile : 95;
  ov.interval = config.Interval;
  ov.status_table = config.Status_Table;
  ov.database = config.DB_Database;
  ov.max_gap = static_cast<double>(config.HighSkewSlop) * static_cast<double>(config.Interval);
  std::string body;
  if (overview_read(plot_db.get(), &ov) < 0) {
    body = "{\"error\":";
    json_append_string(&body,
                       "The rows of " + ov.tables[0] + " could not be read: " +
                           (ov.error.empty() ? std::string(mysql_error(plot_db.get())) : ov.error));
    body += "}";
  } else {
    body = overview_json_text(ov);
  }
  const int written = write_json(body, plot_request.outputfile);
  plot_db.close();
  close_debug_log();
  return written < 0 ? -1 : 0;
}

void driver_json_start() {
  plot_json.begin = plot_geometry.begin;
  plot_json.end = plot_geometry.end;
  plot_json.now = series_now();
  plot_json.units = plot_geometry.units != nullptr ? plot_geometry.units : "";
  plot_json.factor = plot_request.factor;
  plot_json.interval = config.Interval;
  plot_json.title = plot_geometry.title != nullptr ? plot_geometry.title : "";
}

GdImage driver_canvas(ColorRing* ring) {
  GdImage im = create_graph(plot_geometry);
  if (!im) {
    fprintf(diag_stream, "*** Cannot create a %d by %d image.\n", plot_geometry.width,
            plot_geometry.height);
    driver_fail();
  }
  if (init_colors(im.get(), ring) < 0) driver_fail();
  draw_grid(im.get(), plot_geometry);
  plot_run.cursor = ring->head;
  return im;
}

}  // namespace

int main(int argc, char** argv) {
  diag_stream = stderr;
  const PlotMode mode = plot_mode(getenv("SERVER_NAME"), argc - 1);
  if (mode == kPlotUsage) print_usage(argv[0]);
  driver_read_request(mode, argc, argv);
  config_load(plot_request.configfile, &config, diag_stream);
  if (plot_db.open(config.DB_Database) < 0) {
    fprintf(diag_stream, "** Database error - check configuration.\n");
    driver_fail();
  }
  if (plot_request.json) driver_json_start();
  if (plot_request.overview) return driver_overview();
  ColorRing ring;
  GdImage im = driver_canvas(&ring);
  plot_geometry.mintimeoffset = kMinTimeOffsetStart;
  if (plot_geometry.scaley)
    plot_geometry.ymax = static_cast<float>(intSpeed(plot_db.get(), plot_request.iids[0]));
  if (plot_request.ntables > 0) {
    driver_retrieve();
    driver_draw(im.get());
    if (plot_request.percentile != 0) driver_percentiles(im.get());
  }
  // With no series normalised (none had rows) the y unit is still unset; the
  // value labels take the one normalisation would have chosen for ymax.
  if (plot_geometry.yunits == 0) plot_geometry.yunits = y_units_for(plot_geometry.ymax);
  draw_border(im.get(), plot_geometry);
  draw_arrow(im.get(), plot_geometry);
  plot_scale(im.get(), plot_geometry);
  plot_labels(im.get(), plot_geometry);
  const int written = plot_request.json
                          ? write_json(plot_json_text(plot_json), plot_request.outputfile)
                          : write_png(std::move(im), plot_request.outputfile);
  plot_db.close();
  close_debug_log();
  return written < 0 ? -1 : 0;
}
