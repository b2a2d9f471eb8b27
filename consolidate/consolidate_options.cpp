// Command line of kelpconsolidate: getopt over the options, each number
// checked against its range, and the ages checked against each other.
#include "consolidate/consolidate_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace {

// A decimal number in [low, high] for option `letter`; -1 after the message.
int options_number(const char* text, int32_t low, int32_t high, char letter, int32_t* out,
                   FILE* err) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number fail.
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  // Each test catches another kind of bad text: errno an overflow of long long, end == text a word
  // without digits, *end a tail such as the "x" of "12x". The range is tested on the long long, so
  // the cast below cannot cut the value.
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
    fprintf(err, "kelpconsolidate: -%c needs a number from %d to %d, not \"%s\"\n", letter, low,
            high, text);
    return -1;
  }
  *out = static_cast<int32_t>(v);
  return 0;
}

// Steps may only be removed after what they replace: raw rows before hour
// steps, hour steps before day steps.
int options_ages(const ConsolidateOptions& opt, FILE* err) {
  // An age of 0 means the option was not given, since the command line accepts no age below 1, so
  // both ages must be set to be compared. Equal ages pass: -r 30 -H 30 is accepted, -r 30 -H 29 is
  // not.
  if (opt.raw_days > 0 && opt.hour_days > 0 && opt.hour_days < opt.raw_days) {
    fprintf(err, "kelpconsolidate: -H %d is below -r %d: hour steps must outlive raw rows\n",
            opt.hour_days, opt.raw_days);
    return -1;
  }
  if (opt.hour_days > 0 && opt.day_days > 0 && opt.day_days < opt.hour_days) {
    fprintf(err, "kelpconsolidate: -D %d is below -H %d: day steps must outlive hour steps\n",
            opt.day_days, opt.hour_days);
    return -1;
  }
  // Needed only without -H: with all three ages set, the checks above already give raw_days <=
  // hour_days <= day_days. For -r 30 -D 10 neither of them applies and this one refuses.
  if (opt.raw_days > 0 && opt.hour_days == 0 && opt.day_days > 0 && opt.day_days < opt.raw_days) {
    fprintf(err, "kelpconsolidate: -D %d is below -r %d: day steps must outlive raw rows\n",
            opt.day_days, opt.raw_days);
    return -1;
  }
  return 0;
}

}  // namespace

int read_consolidate_options(int argc, char** argv, ConsolidateOptions* opt, FILE* err) {
  // getopt keeps its position in a global, so it is set back for a call that does not start from a
  // fresh process state.
  optind = 1;
  // Silences getopt's own message; the default case below writes the one line to `err` instead.
  opterr = 0;
  int c;
  int rc = 0;
  while (rc == 0 && (c = getopt(argc, argv, kConsolidateOptionString)) != -1) {
    switch (c) {
      case 'b':
        rc = options_number(optarg, 1, kMaxBatchIds, 'b', &opt->batch_ids, err);
        break;
      case 'c':
        // Keeps a pointer into argv, not a copy, so argv must outlive `opt`.
        opt->configfile = optarg;
        break;
      case 'h':
        return 1;
      case 'q':
        opt->quiet = true;
        break;
      case 'D':
        rc = options_number(optarg, 1, kMaxAgeDays, 'D', &opt->day_days, err);
        break;
      case 'H':
        rc = options_number(optarg, 1, kMaxAgeDays, 'H', &opt->hour_days, err);
        break;
      case 'j':
        rc = options_number(optarg, 1, kMaxConnections, 'j', &opt->jobs, err);
        break;
      case 'l':
        // The one number that may be 0: nothing before the last run is then asked to be checked
        // again.
        rc = options_number(optarg, 0, kMaxLookbackHours, 'l', &opt->lookback_hours, err);
        break;
      case 'r':
        rc = options_number(optarg, 1, kMaxAgeDays, 'r', &opt->raw_days, err);
        break;
      case 't':
        opt->tables.emplace_back(optarg);
        break;
      case 'v':
        opt->verbosity++;
        break;
      default:
        // An unknown letter and a missing value both arrive here, with the letter in optopt.
        if (optopt != 0 && optopt != '?')
          fprintf(err, "kelpconsolidate: unknown option or missing value: -%c\n", optopt);
        else
          fprintf(err, "kelpconsolidate: unknown option\n");
        return -1;
    }
  }
  if (rc != 0) return -1;
  if (optind < argc) {
    fprintf(err, "kelpconsolidate: unexpected word: %s\n", argv[optind]);
    return -1;
  }
  // Ages are compared only after the whole command line is read, so the order of -r, -H and -D
  // does not matter.
  return options_ages(*opt, err);
}

void write_consolidate_usage(FILE* out, const char* program) {
  fprintf(out,
          "usage: %s [-h] [-q] [-v] [-c kelp.conf] [-t table]... [-l hours] [-b ids]\n"
          "       [-j connections] [-r days] [-H days] [-D days]\n"
          "  -c FILE   configuration file (default: kelp.conf in ./, /usr/local/etc/, /etc/)\n"
          "  -t TABLE  consolidate this data table (repeatable; default: every data table)\n"
          "  -l HOURS  re-check the steps of the HOURS hours before the last run (default %d)\n"
          "  -b IDS    interface ids per statement (default %d, at most %d)\n"
          "  -j N      N connections at once, each on its own id batches (default 1, at most %d)\n"
          "  -r DAYS   remove raw rows older than DAYS days once their hour steps are stored\n"
          "  -H DAYS   remove hour steps older than DAYS days once their day steps are stored\n"
          "  -D DAYS   remove day steps older than DAYS days\n"
          "  -v        more messages (repeatable)\n"
          "  -q        no progress on a terminal and no summary line\n"
          "  -h        this text\n"
          "Nothing is removed without -r, -H or -D.\n",
          program, kDefaultLookbackHours, kDefaultBatchIds, kMaxBatchIds, kMaxConnections);
}
