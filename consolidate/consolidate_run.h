// Consolidation of one data table: its raw rows since the last run (and the
// re-checked hours before it) read in bounded chunks, the hour steps that
// differ written, the day steps merged from the hour steps, the state moved on.
//
// Order and interruption: a chunk (whole days of raw rows, as many as keep
// one statement within kChunkRows rows for `batch_ids` ids) is read id batch
// by id batch: the batch's hour steps are written, then its day steps merged
// from them; only after the last batch the state's checked_until moves to the
// chunk's end. With workers (-j) the batches of a chunk are worked on at
// once, each by one worker, and the state moves on only after every batch
// of the chunk is done, as above. Every step written is right for the
// raw rows it was computed from, so a run killed at any point leaves no wrong
// step, and the next run starts at or before the chunk it did not finish.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>

#include "consolidate/batch_workers.h"
#include "consolidate/progress.h"
#include "consolidate/step_record.h"
#include "consolidate/step_store.h"

struct RunSettings {
  std::string database;     // DB_Database; the steps live in database + "_steps"
  int64_t lookback = 7200;  // seconds re-checked before the last checked time
  int32_t batch_ids = 100;  // ids per statement
  RateRules rules{};
  ProgressDisplay* progress = nullptr;  // null: no progress shown
  // -j: the id batches of a chunk on these connections at once; null: one
  // after another on the run's own connection.
  BatchWorkers* workers = nullptr;
};

struct RunCounts {
  uint64_t raw_rows = 0;  // raw rows read
  uint64_t steps_written[kStepLevelCount] = {};
  uint64_t raw_removed = 0;  // by retention
  uint64_t steps_removed[kStepLevelCount] = {};
};

// Creates the step tables of `table` when missing. Returns 0; -1 on error.
int create_step_tables(MYSQL* conn, const std::string& database, const std::string& table);

// Whether `table` has a data table's columns and types (data_table_mismatch).
// Returns 0 when it has; 1 after "kelpconsolidate: <table> left alone: <what
// differs> ..." on stderr (nothing of it is read); -1 on error.
int check_data_table(MYSQL* conn, const std::string& database, const std::string& table);

// Brings the steps of `table` up to date. Returns 0; -1 on error (what was
// written stays, the state is where the last finished chunk left it). A step
// whose sums its step table's columns cannot hold (a table made with BIGINT
// UNSIGNED sums, before they were DECIMAL(39,0)) is never written: the table
// fails with a message naming the step and the ALTER TABLE that widens them.
int consolidate_table(MYSQL* conn, const std::string& table, const RunSettings& settings,
                      RunCounts* counts);
