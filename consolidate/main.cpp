// kelpconsolidate: brings the hour and day steps of every data table up to
// date from its raw rows, then applies the retention ages; one run, then exit
// (a systemd timer starts it every few minutes).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "consolidate/batch_workers.h"
#include "consolidate/consolidate_options.h"
#include "consolidate/consolidate_run.h"
#include "consolidate/progress.h"
#include "consolidate/retention.h"
#include "consolidate/step_store.h"

namespace {

// Takes the run from the command line to the exit status: options, configuration, database
// connections, then one table after another, and at last the summary line. Each table passes
// through a column check, a lock, consolidation, retention and unlock, in that order. A failing
// table does not stop the run; it is counted in the RunSummary, sets the exit status to 1, and the
// next table follows. The counts of each table are gathered in a fresh RunCounts and then added to
// the summary.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitConfig = 255;  // as the other programs end when kelp.conf cannot be read

void report(const std::string& table, const RunCounts& c) {
  diag(1,
       "%s: %llu raw rows read, %llu hour and %llu day steps written, %llu raw rows, "
       "%llu hour and %llu day steps removed\n",
       table.c_str(), static_cast<unsigned long long>(c.raw_rows),
       static_cast<unsigned long long>(c.steps_written[0]),
       static_cast<unsigned long long>(c.steps_written[1]),
       static_cast<unsigned long long>(c.raw_removed),
       static_cast<unsigned long long>(c.steps_removed[0]),
       static_cast<unsigned long long>(c.steps_removed[1]));
}

// What the operator checks when the database refuses: the settings and the file they came from.
void database_hint(const std::string& conf) {
  // Names the password setting but does not print its value, unlike the other three.
  fprintf(stderr,
          "kelpconsolidate: check DB_Host (%s), DB_Database (%s), DB_User (%s) and DB_Pass in %s, "
          "and that the server runs\n",
          config.DB_Host, config.DB_Database, config.DB_User, conf.c_str());
}

int run_tables(MYSQL* conn, const ConsolidateOptions& opt, BatchWorkers* workers,
               ProgressDisplay* progress, RunSummary* summary) {
  RunSettings settings;
  settings.database = config.DB_Database;
  settings.lookback = int64_t{opt.lookback_hours} * 3600;
  settings.batch_ids = opt.batch_ids;
  settings.rules = RateRules{config.Interval, config.HighSkewSlop, config.LowSkewSlop};
  settings.progress = progress;
  settings.workers = workers;
  const RetentionAges ages{opt.raw_days, opt.hour_days, opt.day_days};
  // A failure here or in listing the tables ends the run before any table is touched, unlike
  // failures inside the loop.
  if (store_prepare(conn, settings.database) < 0) return kExitFailed;
  std::vector<std::string> tables = opt.tables;
  // Names given with -t are used as they stand; the database is asked for its data tables only
  // when there are none.
  if (tables.empty() && store_data_tables(conn, settings.database, &tables) < 0) return kExitFailed;
  progress_begin(progress, progress != nullptr ? stderr : nullptr, tables.size());
  int status = 0;
  uint64_t table_no = 0;
  for (const std::string& table : tables) {
    summary->tables++;
    progress_table(progress, ++table_no, table);
    // Checked before the lock and before step tables are created, so a table that is not a data
    // table gets none.
    const int shape = check_data_table(conn, settings.database, table);
    if (shape != 0) {
      if (shape < 0) fprintf(stderr, "kelpconsolidate: %s not brought up to date\n", table.c_str());
      // A positive `shape` has already printed its reason in check_data_table; a negative one is
      // an error and counts as failed.
      ++(shape > 0 ? summary->left_alone : summary->failed);
      status = kExitFailed;
      continue;
    }
    const int locked = store_lock(conn, settings.database, table);
    // Another run holding the lock is no failure: the table counts as busy and the exit status
    // stays as it was.
    if (locked == 0) {
      diag(1, "%s: another run is busy with it, left alone\n", table.c_str());
      summary->busy++;
      continue;
    }
    RunCounts counts;
    // The || chain matters: without the lock nothing is touched, and retention runs only after
    // consolidation has succeeded, so raw rows are not removed while their steps may still be
    // missing.
    if (locked < 0 || consolidate_table(conn, table, settings, &counts) < 0 ||
        retain_table(conn, table, settings, ages, &counts) < 0) {
      progress_clear_line();
      fprintf(stderr, "kelpconsolidate: %s not brought up to date\n", table.c_str());
      summary->failed++;
      status = kExitFailed;
    }
    // Also reached after a failure, so that a lock that was taken is given back; with locked < 0
    // there is none to release.
    if (locked > 0 && store_unlock(conn, settings.database, table) < 0) status = kExitFailed;
    progress_table_end(progress, counts.raw_rows);
    report(table, counts);
    // Added for failed tables too, since the steps written before the failure stay in the
    // database.
    summary->raw_rows += counts.raw_rows;
    summary->hour_steps += counts.steps_written[0];
    summary->day_steps += counts.steps_written[1];
    summary->raw_removed += counts.raw_removed;
    summary->hour_removed += counts.steps_removed[0];
    summary->day_removed += counts.steps_removed[1];
  }
  progress_end(progress);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  diag_stream = stderr;
  ConsolidateOptions opt;
  const int got = read_consolidate_options(argc, argv, &opt, stderr);
  if (got != 0) {
    // Usage that was asked for goes to stdout with status 0; after a mistake it goes to stderr
    // with status 2.
    write_consolidate_usage(got > 0 ? stdout : stderr, argv[0]);
    return got > 0 ? 0 : kExitUsage;
  }
  // Defaults go in first, so a setting the file leaves out keeps its default.
  config_defaults(&config);
  std::string conf;
  if (config_load_existing(opt.configfile, &config, stderr, "kelpconsolidate",
                           "name one with -c FILE (contrib/kelp.conf.example shows one)",
                           &conf) < 0)
    return kExitConfig;
  // Set after the file is loaded, so that the count of -v decides.
  config.verbosity = opt.verbosity;
  DbSession db;
  if (db.open(config.DB_Database) < 0) {
    database_hint(conf);
    return kExitFailed;
  }
  // -j N: N connections of their own for the id batches, the first one for the rest.
  BatchWorkers workers;
  if (opt.jobs > 1 && workers.open(config.DB_Database, opt.jobs) < 0) {
    database_hint(conf);
    return kExitFailed;
  }
  // Progress on a terminal only, and not among the lines of -v.
  ProgressDisplay display;
  // Tests stderr, not stdout, because the progress line is drawn there; redirecting stdout alone
  // does not turn it off.
  const bool shown = !opt.quiet && opt.verbosity == 0 && isatty(STDERR_FILENO);
  RunSummary summary;
  // Started after the connections are open, so the time and the rows per second of the summary
  // leave out connecting.
  const auto start = std::chrono::steady_clock::now();
  const int status = run_tables(db.get(), opt, opt.jobs > 1 ? &workers : nullptr,
                                shown ? &display : nullptr, &summary);
  db.close();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Printed for a failed run as well; failed tables are named there by number only.
  if (!opt.quiet) printf("%s\n", summary_line(summary).c_str());
  return status;
}
