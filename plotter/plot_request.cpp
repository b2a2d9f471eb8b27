// Plot request: the mode test, the command-line and CGI readers, the usage text
// and the CGI debug log.
#include "plotter/plot_request.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/console.h"
#include "common/diag.h"
#include "common/version.h"
#include "plotter/cgi.h"

namespace {

constexpr size_t kNameSize = 32;       // "t%d" and "t%d_name"
constexpr size_t kLogPathSize = 512;   // the debug log's name

const char* const kUsageLines[] = {
    "    -o output file, PNG format (default to stdout)",
    "    -t DB table (can use multiple times)",
    "    -i interface id (can use multiple times)",
    "    -f to specify integer factor (e.g. bytes to bits)",
    "    -u y-axis units string",
    "    -p for impulses",
    "    -g for gauges",
    "    -l to fill area beneath first plot line",
    "    -a aggregate interface ids",
    "    -d to add dth percentile line",
    "    -x to scale xaxis to current time",
    "    -y to scale yaxis to interface speed",
    "    -v verbosity (can use multiple times)",
    "    -m,n,b set plot size to MxN with bottom border B pixels",
    "    begin and end are unix timestamps",
};

void request_start(PlotRequest* req, PlotGeometry* geo) {
  geo->units = "bps";
  req->ntables = 0;
  req->niids = 0;
  req->factor = 1;
}

void add_table(PlotRequest* req, const char* table, const char* name) {
  if (req->ntables >= kMaxTables) {
    fprintf(diag_stream, "Ignoring table %s: at most %d tables.\n", table, kMaxTables);
    return;
  }
  req->tables[req->ntables] = table;
  req->tablenames[req->ntables] = name;
  req->ntables++;
}

void add_iid(PlotRequest* req, int32_t iid) {
  if (req->niids >= kMaxIids) {
    fprintf(diag_stream, "Ignoring interface id %d: at most %d ids.\n", iid, kMaxIids);
    return;
  }
  req->iids[req->niids++] = iid;
}

int32_t clamp_int(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A plot size given on the command line must lie within its bounds.
void check_size(const char* program, char letter, int32_t v, int32_t lo, int32_t hi) {
  if (v >= lo && v <= hi) return;
  fprintf(stderr, "%s: -%c %d is out of range, it must be %d to %d pixels.\n", program, letter, v,
          lo, hi);
  print_usage(program);
}

// The flag options of read_options; returns 0 when `c` is not one of them.
int flag_option(int c, PlotRequest* req, PlotGeometry* geo) {
  switch (c) {
    case 'a': req->aggregate = 1; return 1;
    case 'g': geo->gauge = 1; return 1;
    case 'l': req->filled = 1; return 1;
    case 'p': geo->impulses = 1; return 1;
    case 'v': config.verbosity.fetch_add(1, std::memory_order_relaxed); return 1;
    case 'x': geo->scalex = 1; return 1;
    case 'y': geo->scaley = 1; return 1;
    default: return 0;
  }
}

// The options with an argument; returns 0 when `c` is not one of them.
int argument_option(int c, const char* arg, PlotRequest* req, PlotGeometry* geo) {
  switch (c) {
    case 'b': geo->borderb = leading_int(arg); return 1;
    case 'c': req->configfile = arg; return 1;
    case 'd': req->percentile = leading_int(arg); return 1;
    case 'f': req->factor = leading_int(arg); return 1;
    case 'i': add_iid(req, leading_int(arg)); return 1;
    case 'm': geo->xplot = leading_int(arg); return 1;
    case 'n': geo->yplot = leading_int(arg); return 1;
    case 'o': req->outputfile = arg; return 1;
    case 't': add_table(req, arg, nullptr); return 1;
    case 'u': geo->units = arg; return 1;
    default: return 0;
  }
}

// "name" read as a presence flag.
void cgi_flag(const char* name, int32_t* flag) {
  if (cgi_value(name) != nullptr) *flag = 1;
}

void cgi_int(const char* name, int32_t* field) {
  const char* v = cgi_value(name);
  if (v != nullptr) *field = leading_int(v);
}

void cgi_size(const char* name, int32_t* field, int32_t lo, int32_t hi) {
  const char* v = cgi_value(name);
  if (v != nullptr) *field = clamp_int(leading_int(v), lo, hi);
}

void cgi_debug_param() {
  const char* v = cgi_value("debug");
  if (v == nullptr) return;
  open_debug_log(kDebugLogName);
  int32_t level = leading_int(v);
  config.verbosity.store(level > 0 ? static_cast<uint32_t>(level) : 0, std::memory_order_relaxed);
}

// t1..t3 fill the slots from 0 in their order, each with its own legend name; a
// name whose table is absent keeps its own slot when no table lands there.
void cgi_tables(PlotRequest* req) {
  const char* orphan[kMaxTables] = {};
  for (int k = 1; k <= kMaxTables; k++) {
    char tname[kNameSize];
    char nname[kNameSize];
    snprintf(tname, sizeof tname, "t%d", k);
    snprintf(nname, sizeof nname, "t%d_name", k);
    const char* table = cgi_value(tname);
    const char* name = cgi_value(nname);
    if (table != nullptr) {
      add_table(req, table, name);
    } else {
      orphan[k - 1] = name;
    }
  }
  for (int s = req->ntables; s < kMaxTables; s++) {
    if (orphan[s] != nullptr) req->tablenames[s] = orphan[s];
  }
}

}  // namespace

PlotMode plot_mode(const char* server_name, int words) {
  if (server_name == nullptr && words >= 1 && words <= 3) return kPlotUsage;
  if (server_name != nullptr || words <= 0) return kPlotCgi;
  return kPlotOptions;
}

int32_t leading_int(const char* text) {
  int64_t v = leading_int64(text);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t leading_int64(const char* text) {
  if (text == nullptr) return 0;
  return strtoll(text, nullptr, 10);  // saturates at the limits
}

void append_iid_lines(const char* text, PlotRequest* req) {
  const char* p = text;
  while (p != nullptr && *p != '\0') {
    const char* nl = strchr(p, '\n');
    size_t len = nl != nullptr ? static_cast<size_t>(nl - p) : strlen(p);
    // Each piece is read on its own: a blank piece must not run on into the next.
    if (len > 0) add_iid(req, leading_int(std::string(p, len).c_str()));
    p = nl != nullptr ? nl + 1 : nullptr;
  }
}

void read_options(int argc, char** argv, PlotRequest* req, PlotGeometry* geo) {
  const char* program = argv[0];
  request_start(req, geo);
  // "+": stop at the first word that is not an option; optind 0 restarts the scan.
  char optstring[64];
  snprintf(optstring, sizeof optstring, "+%s", kOptionString);
  optind = 0;
  int c;
  while ((c = getopt(argc, argv, optstring)) != -1) {
    if (flag_option(c, req, geo)) continue;
    if (argument_option(c, optarg, req, geo)) continue;
    print_usage(program);  // -h, an unknown letter or a missing argument
  }
  if (argc - optind < 2) print_usage(program);
  geo->begin = leading_int64(argv[optind]);
  geo->end = leading_int64(argv[optind + 1]);
  check_size(program, 'm', geo->xplot, kMinXplot, kMaxXplot);
  check_size(program, 'n', geo->yplot, kMinYplot, kMaxYplot);
  check_size(program, 'b', geo->borderb, kMinBorderb, kMaxBorderb);
  diag(1, "KELPplot version %s.\n", KELP_VERSION);
  diag(1, "%d table(s), %d iid(s) to plot.\n", req->ntables, req->niids);
}

void read_cgi_params(PlotRequest* req, PlotGeometry* geo) {
  request_start(req, geo);
  cgi_debug(0, nullptr);
  cgi_read_request();
  cgi_int("factor", &req->factor);
  cgi_int("percentile", &req->percentile);
  cgi_flag("aggr", &req->aggregate);
  cgi_flag("scalex", &geo->scalex);
  cgi_flag("scaley", &geo->scaley);
  cgi_size("xplot", &geo->xplot, kMinXplot, kMaxXplot);
  cgi_size("yplot", &geo->yplot, kMinYplot, kMaxYplot);
  cgi_size("borderb", &geo->borderb, kMinBorderb, kMaxBorderb);
  cgi_flag("impulses", &geo->impulses);
  cgi_flag("gauge", &geo->gauge);
  cgi_flag("filled", &req->filled);
  cgi_debug_param();
  const char* v;
  if ((v = cgi_value("begin")) != nullptr) geo->begin = leading_int64(v);
  if ((v = cgi_value("end")) != nullptr) geo->end = leading_int64(v);
  if ((v = cgi_value("iid")) != nullptr) append_iid_lines(v, req);
  if ((v = cgi_value("title")) != nullptr) geo->title = v;
  cgi_tables(req);
  v = cgi_value("units");
  geo->units = v != nullptr ? v : "bps";
}

int cgi_require_span(FILE* out) {
  int have_begin = cgi_value("begin") != nullptr;
  int have_end = cgi_value("end") != nullptr;
  if (have_begin && have_end) return 0;
  fputs("Status: 400 Bad Request\nContent-type: text/plain\n\n", out);
  if (!have_begin) fputs("Missing parameter: begin\n", out);
  if (!have_end) fputs("Missing parameter: end\n", out);
  fflush(out);
  return -1;
}

void write_usage(FILE* out, const char* program) {
  fprintf(out,
          "Usage: %s -t tbls -i iids [-o file] [-u units] [-f factor] [-vv] [-mnb] [-d per] "
          "[-lgxy] begin end\n",
          program);
  for (const char* line : kUsageLines) fprintf(out, "%s\n", line);
}

void print_usage(const char* program) {
  write_usage(stdout, program);
  fflush(stdout);
  exit(-1);
}

int open_debug_log(const char* base) {
  char path[kLogPathSize];
  snprintf(path, sizeof path, "%s.%s", base, timestamp_tag());
  // No symbolic link is followed and nothing but a regular file of our own is
  // written: the name is predictable and the directory writable by anyone.
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
                  ftruncate(fd, 0) != 0)) {
    close(fd);
    fd = -1;
    errno = EPERM;
  }
  FILE* log = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (log == nullptr) {
    fprintf(stderr, "Cannot open debug log %s: %s\n", path, strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  diag_stream = log;
  return 0;
}
