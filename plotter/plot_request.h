// Plot request: what to plot (PlotRequest) and how to draw it (PlotGeometry),
// read from the command line or from the CGI parameters of a web request.
#pragma once

#include <cstdint>
#include <cstdio>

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

constexpr const char* kDebugLogName = "/tmp/kelpplot.log";
constexpr const char* kOptionString = "ab:c:d:f:ghi:lm:n:o:pt:u:vxy";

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
  const char* configfile;  // -c; null searches for kelp.conf
  const char* outputfile;  // -o; null writes to standard output behind a CGI header
};

// The drawing settings, image size and scaling values every drawing step gets.
struct PlotGeometry {
  int32_t xmax;           // seconds across the plot area
  float ymax;             // value at the top of the plot area
  int64_t mintimeoffset;  // time at x-pixel 0 for the scale labels
  int32_t xunits;         // seconds per x unit
  int64_t yunits;         // 1, 1000, 1000000, 1000000000 or -1
  const char* units;      // y-axis units text, default "bps"
  int32_t impulses;
  int32_t gauge;
  int32_t scaley;
  int64_t begin;       // start of the span, Unix time
  int64_t end;         // end of the span, Unix time
  int64_t timeoffset;  // time at x-pixel 0 for the series being drawn
  int32_t scalex;
  int64_t datapoints;  // rows read, summed over all series of the run
  int32_t xplot;       // plot area width, default 500
  int32_t yplot;       // plot area height, default 150
  int32_t borderb;     // band below the plot area, default 70
  int32_t width;       // xplot + 70
  int32_t height;      // yplot + borderb + 20
  const char* title;   // CGI only
};

// How this run reads its request.
enum PlotMode { kPlotUsage, kPlotCgi, kPlotOptions };

// The mode from SERVER_NAME (null when unset) and the number of words after
// the program name: usage for 1 to 3 words without SERVER_NAME, CGI with
// SERVER_NAME or no words, options otherwise.
PlotMode plot_mode(const char* server_name, int words);

// Command-line mode. Returns only on success; any error ends in print_usage
// (a plot size out of bounds first writes its own message on standard error).
void read_options(int argc, char** argv, PlotRequest* req, PlotGeometry* geo);

// CGI mode. Never fails; what it cannot read stays unset. Plot sizes are
// clamped to their bounds, table slots given with a gap are closed up, and
// extra tables or ids are ignored with a message on diag_stream.
void read_cgi_params(PlotRequest* req, PlotGeometry* geo);

// After read_cgi_params: when "begin" or "end" is missing, writes
// "Status: 400 Bad Request" with a short text/plain body naming it to `out`
// and returns -1 (the driver then ends with status 0, no image); else 0.
int cgi_require_span(FILE* out);

// Writes the usage text to `out`.
void write_usage(FILE* out, const char* program);

// The usage text on standard output, then exit status -1.
[[noreturn]] void print_usage(const char* program);

// Leading decimal integer of `text` ("12ab" is 12, "bits" is 0), as the readers take numbers.
int32_t leading_int(const char* text);
int64_t leading_int64(const char* text);

// Appends every non-empty newline-separated piece of `text` to iids, ignoring
// (with a message on diag_stream) those past the slots.
void append_iid_lines(const char* text, PlotRequest* req);

// Opens the CGI debug log "/tmp/kelpplot.log.<timestamp_tag>" (no symbolic
// link followed, a regular file only, mode 0600, emptied) as diag_stream.
// Returns 0; -1 when it cannot be opened, diag_stream then stays standard error.
int open_debug_log(const char* base);
