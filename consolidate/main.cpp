// kelpconsolidate: brings the hour and day steps of every data table up to
// date from its raw rows, then applies the retention ages; one run, then exit
// (a systemd timer starts it every few minutes).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "consolidate/consolidate_options.h"
#include "consolidate/consolidate_run.h"
#include "consolidate/retention.h"
#include "consolidate/step_store.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

MYSQL consolidate_db;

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

int run_tables(const ConsolidateOptions& opt) {
  RunSettings settings;
  settings.database = config.DB_Database;
  settings.lookback = int64_t{opt.lookback_hours} * 3600;
  settings.batch_ids = opt.batch_ids;
  settings.rules = RateRules{config.Interval, config.HighSkewSlop, config.LowSkewSlop};
  const RetentionAges ages{opt.raw_days, opt.hour_days, opt.day_days};
  if (store_prepare(&consolidate_db, settings.database) < 0) return kExitFailed;
  std::vector<std::string> tables = opt.tables;
  if (tables.empty() && store_data_tables(&consolidate_db, settings.database, &tables) < 0)
    return kExitFailed;
  int status = 0;
  for (const std::string& table : tables) {
    const int locked = store_lock(&consolidate_db, settings.database, table);
    if (locked == 0) {
      diag(1, "%s: another run is busy with it, left alone\n", table.c_str());
      continue;
    }
    RunCounts counts;
    if (locked < 0 || consolidate_table(&consolidate_db, table, settings, &counts) < 0 ||
        retain_table(&consolidate_db, table, settings, ages, &counts) < 0) {
      fprintf(stderr, "kelpconsolidate: %s not brought up to date\n", table.c_str());
      status = kExitFailed;
    }
    if (locked > 0 && store_unlock(&consolidate_db, settings.database, table) < 0)
      status = kExitFailed;
    report(table, counts);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  diag_stream = stderr;
  ConsolidateOptions opt;
  if (read_consolidate_options(argc, argv, &opt, stderr) < 0) {
    write_consolidate_usage(stderr, argv[0]);
    return kExitUsage;
  }
  config_defaults(&config);
  config_load(opt.configfile, &config, stderr);
  config.verbosity = opt.verbosity;
  if (db_connect(config.DB_Database, &consolidate_db) < 0) return kExitFailed;
  const int status = run_tables(opt);
  db_disconnect(&consolidate_db);
  return status;
}
