// Command-line reader of the plotter: getopt over the options, the span words,
// the size bounds and the usage text.
#include "plotter/plot_options.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdlib>

#include "common/config.h"
#include "common/diag.h"
#include "common/version.h"

namespace {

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

// A plot size given on the command line must lie within its bounds.
void options_check_size(const char* program, char letter, int32_t v, int32_t lo, int32_t hi) {
  if (v >= lo && v <= hi) return;
  fprintf(stderr, "%s: -%c %d is out of range, it must be %d to %d pixels.\n", program, letter, v,
          lo, hi);
  print_usage(program);
}

// The flag options of read_options; returns 0 when `c` is not one of them.
int options_flag(int c, PlotRequest* req, PlotGeometry* geo) {
  switch (c) {
    case 'O':
      req->overview = 1;
      return 1;
    case 'a':
      req->aggregate = 1;
      return 1;
    case 'g':
      geo->gauge = 1;
      return 1;
    case 'j':
      req->json = 1;
      return 1;
    case 'l':
      req->filled = 1;
      return 1;
    case 'p':
      geo->impulses = 1;
      return 1;
    case 'r':
      req->measured = 1;
      return 1;
    case 's':
      req->steps = 1;
      return 1;
    case 'v':
      config.verbosity.fetch_add(1, std::memory_order_relaxed);
      return 1;
    case 'x':
      geo->scalex = 1;
      return 1;
    case 'y':
      geo->scaley = 1;
      return 1;
    default:
      return 0;
  }
}

// The options with an argument; returns 0 when `c` is not one of them.
int options_argument(int c, const char* arg, PlotRequest* req, PlotGeometry* geo) {
  switch (c) {
    case 'b':
      geo->borderb = leading_int(arg);
      return 1;
    case 'c':
      req->configfile = arg;
      return 1;
    case 'd':
      req->percentile = leading_int(arg);
      return 1;
    case 'f':
      req->factor = leading_int(arg);
      return 1;
    case 'i':
      request_add_iid(req, leading_int(arg));
      return 1;
    case 'm':
      geo->xplot = leading_int(arg);
      return 1;
    case 'n':
      geo->yplot = leading_int(arg);
      return 1;
    case 'o':
      req->outputfile = arg;
      return 1;
    case 't':
      request_add_table(req, arg, nullptr);
      return 1;
    case 'u':
      geo->units = arg;
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void read_options(int argc, char** argv, PlotRequest* req, PlotGeometry* geo) {
  const char* program = argv[0];
  request_start(req, geo);
  // "+": stop at the first word that is not an option; optind 0 restarts the scan.
  char optstring[64];
  snprintf(optstring, sizeof optstring, "+%s", kOptionString);
  optind = 0;
  int c;
  while ((c = getopt(argc, argv, optstring)) != -1) {
    if (options_flag(c, req, geo)) continue;
    if (options_argument(c, optarg, req, geo)) continue;
    print_usage(program);  // -h, an unknown letter or a missing argument
  }
  request_report_dropped_tables(*req);
  request_report_dropped_iids(*req);
  if (argc - optind < 2) print_usage(program);
  geo->begin = leading_int64(argv[optind]);
  geo->end = leading_int64(argv[optind + 1]);
  options_check_size(program, 'm', geo->xplot, kMinXplot, kMaxXplot);
  options_check_size(program, 'n', geo->yplot, kMinYplot, kMaxYplot);
  options_check_size(program, 'b', geo->borderb, kMinBorderb, kMaxBorderb);
  diag(1, "KELPplot version %s.\n", KELP_VERSION);
  diag(1, "%d table(s), %d iid(s) to plot.\n", req->ntables, req->niids);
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
