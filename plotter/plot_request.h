// Plot request: what to plot (PlotRequest) and how to draw it (PlotGeometry),
// and the few steps both readers (command line and CGI) fill them with.
#pragma once

#include <cstdint>

constexpr int kMaxTables = 3;  // table slots of one request
constexpr int kMaxIids = 5;    // interface-id slots of one request

// Bounds of the plot size, enforced on the command line (refused) and in CGI
// mode (clamped); the grid and scales need xplot >= 10 and yplot >= 5.
constexpr int kMinXplot = 10;
constexpr int kMaxXplot = 4096;
constexpr int kMinYplot = 5;
constexpr int kMaxYplot = 4096;
constexpr int kMinBorderb = 0;
constexpr int kMaxBorderb = 1024;

// Tables and ids a request gave past its slots: counted as they come and
// reported once per request.
struct RequestDrops {
  int32_t tables;           // tables past kMaxTables
  const char* first_table;  // the first of them
  int32_t iids;             // ids past kMaxIids
  int32_t first_iid;        // the first of them
};

// What to plot. Strings point into the argument vector or into the decoded CGI
// request and live as long as the process.
struct PlotRequest {
  const char* tables[kMaxTables];      // data table names
  const char* tablenames[kMaxTables];  // legend names of the slots (CGI only)
  int32_t iids[kMaxIids];
  int32_t ntables;
  int32_t niids;
  int32_t factor;      // integer multiplier for counters, default 1
  int32_t aggregate;   // one summed line per table
  int32_t percentile;  // percentile line; 0 draws none
  int32_t filled;      // fill beneath the first line
  int32_t steps;       // -s / "steps": consolidated steps where coarser than a pixel column
  int32_t measured;    // -r / "measured": lines only where rows were taken (no gaps bridged)
  int32_t json;        // -j / "json": the series as JSON instead of the PNG
  int32_t overview;    // -O / "overview": every interface's figures as JSON (plotter/overview.h)
  const char* configfile;  // -c; null searches for kelp.conf
  const char* outputfile;  // -o; null writes to standard output behind a CGI header
  RequestDrops drops;      // what did not fit in the slots
};

// The defaults of a request, set by request_start before a reader reads it.
constexpr int32_t kDefaultXplot = 500;
constexpr int32_t kDefaultYplot = 150;
constexpr int32_t kDefaultBorderb = 70;
constexpr const char* kDefaultUnits = "bps";
constexpr int32_t kDefaultFactor = 1;

// How to draw, as the request asks: filled by a reader, then fixed for the run.
struct PlotSettings {
  const char* units;  // y-axis units text, default kDefaultUnits
  int32_t impulses;
  int32_t gauge;
  int32_t scaley;
  int32_t scalex;
  int64_t begin;      // start of the span, Unix time
  int32_t xplot;      // plot area width, default kDefaultXplot
  int32_t yplot;      // plot area height, default kDefaultYplot
  int32_t borderb;    // band below the plot area, default kDefaultBorderb
  int32_t width;      // image width: xplot and the bands left and right of the plot area
  int32_t height;     // image height: yplot, borderb and the band above the plot area
  const char* title;  // CGI only
};

// The running totals of the run: what populate, the accounting after each
// series, dataAggr and normalize change as the series are read and drawn.
struct PlotTotals {
  int32_t xmax;           // seconds across the plot area
  float ymax;             // value at the top of the plot area
  int64_t mintimeoffset;  // time at x-pixel 0 for the scale labels
  int32_t xunits;         // seconds per x unit
  int64_t yunits;         // 1, 1000, 1000000, 1000000000 or -1
  int64_t end;            // end of the span, Unix time: as asked, then with -x the newest row read
  int64_t timeoffset;     // time at x-pixel 0 for the series being drawn
  int64_t datapoints;     // rows read, summed over all series of the run
};

// Both, as every drawing step reads them.
struct PlotGeometry : PlotSettings, PlotTotals {};

// What every reader starts from: the defaults above (units, factor and plot
// size), no tables, no ids, nothing dropped.
void request_start(PlotRequest* req, PlotGeometry* geo);

// The run's start once the request is read: the image size from the plot
// size, and the time origin at the span's end.
void request_finish(PlotGeometry* geo);

// Puts `table` (legend name `name`, may be null) in the next table slot; past
// the slots it is counted in req->drops.
void request_add_table(PlotRequest* req, const char* table, const char* name);

// Puts `iid` in the next id slot; past the slots it is counted in req->drops.
void request_add_iid(PlotRequest* req, int32_t iid);

// Reports the dropped tables (ids) once on diag_stream, when there are any:
// "Ignoring table %s: at most %d tables." for one, "Ignoring table %s and %d
// more: at most %d tables." for more ("Ignoring interface id %d: at most %d
// ids." and "Ignoring interface id %d and %d more: at most %d ids.").
void request_report_dropped_tables(const PlotRequest& req);
void request_report_dropped_iids(const PlotRequest& req);

// Leading decimal integer of `text` ("12ab" is 12, "bits" is 0), as the readers take numbers.
int32_t leading_int(const char* text);
int64_t leading_int64(const char* text);
