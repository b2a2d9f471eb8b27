// Step store: every statement kelpconsolidate sends. Raw rows are only read,
// with plain (non-locking) SELECTs; the step tables and the run state live in
// the steps database `<DB_Database>_steps` and are the only tables written,
// except the DELETE of raw rows that retention makes.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/step_schema.h"
#include "consolidate/column_types.h"
#include "consolidate/step_record.h"

// The step tables' names, columns and definition are common/step_schema.h.
constexpr const char* kStateTableName = "consolidate_state";

// What the store knows of one data table between runs.
struct TableState {
  int64_t checked_until = 0;      // steps before this time were checked against raw rows
  int64_t raw_removed_until = 0;  // raw rows before this time may have been removed
};

// One interface id of a data table and the time of its oldest raw row.
struct IdSpan {
  int32_t id;
  int64_t first_time;
};

// The raw rows of one id, ascending.
using RawRows = std::map<int32_t, std::vector<RawRow>>;
// The stored steps of one id, ascending.
using StoredSteps = std::map<int32_t, std::vector<StepRecord>>;

// The qualified name of the state table: step_table_name with table
// kStateTableName and suffix ""; "" when it would be too long.
std::string state_table_name(const std::string& database);

// The statement texts (tested as texts; ids and times are numbers).
std::string raw_rows_sql(const std::string& table, const std::vector<int32_t>& ids, int64_t from,
                         int64_t to);
std::string stored_steps_sql(const std::string& qualified, const std::vector<int32_t>& ids,
                             int64_t from, int64_t to);
std::string write_steps_sql(const std::string& qualified, const std::vector<StepRecord>& steps);

// Session set-up: READ COMMITTED (no gap locks, every SELECT its own snapshot),
// autocommit, and the state table. Returns 0; -1 after a message on stderr.
int store_prepare(MYSQL* conn, const std::string& database);

// Runs one statement; returns 0, or -1 after "kelpconsolidate: <error> in: <sql>"
// on stderr (the statement cut to its first 200 bytes).
int store_exec(MYSQL* conn, const std::string& sql);

// The server's clock (Unix seconds); -1 when it cannot be read.
int64_t store_now(MYSQL* conn);

// Takes the server's named lock of the consolidation of one data table (no
// wait), so that two runs never work on the same table at once. Returns 1 when
// taken, 0 when another session holds it, -1 on error. The lock goes with the
// session or with store_unlock.
int store_lock(MYSQL* conn, const std::string& database, const std::string& table);
int store_unlock(MYSQL* conn, const std::string& database, const std::string& table);

// Every table of `database` shaped like a data table (exactly the columns
// `id`, `dtime`, `counter`). Returns 0; -1 on error.
int store_data_tables(MYSQL* conn, const std::string& database, std::vector<std::string>* out);

// The columns of `schema`.`table` as the catalogue describes them, in their
// order (none when there is no such table). Returns 0; -1 on error.
int store_table_columns(MYSQL* conn, const std::string& schema, const std::string& table,
                        std::vector<TableColumn>* out);

// Every id of `table` with the time of its oldest row, ascending (a loose
// index scan, or statements of a few index entries per id). Returns 0; -1 on error.
int store_ids(MYSQL* conn, const std::string& table, std::vector<IdSpan>* out);

// Raw rows of `ids` with from <= time < to. Returns 0; -1 on error.
int store_raw_rows(MYSQL* conn, const std::string& table, const std::vector<int32_t>& ids,
                   int64_t from, int64_t to, RawRows* out);

// Stored steps of `ids` with from <= step < to. Returns 0; -1 on error.
int store_steps(MYSQL* conn, const std::string& qualified, const std::vector<int32_t>& ids,
                int64_t from, int64_t to, StoredSteps* out);

// Inserts or replaces `steps` (in statements of at most kWriteRows rows, each
// its own transaction). Returns 0; -1 on error.
int store_write_steps(MYSQL* conn, const std::string& qualified,
                      const std::vector<StepRecord>& steps);
constexpr size_t kWriteRows = 500;

// The state of `table` (zeros when none is stored). Returns 0; -1 on error.
int store_state(MYSQL* conn, const std::string& database, const std::string& table,
                TableState* out);
int store_write_state(MYSQL* conn, const std::string& database, const std::string& table,
                      const TableState& state);

// Per hour of [day, day + 86400) of id `id` in the raw table: the hour's
// start, row count and exact sum, in *out as hour steps with only those figures.
int store_raw_hours(MYSQL* conn, const std::string& table, int32_t id, int64_t day,
                    std::vector<StepRecord>* out);

// Deletes the raw rows of `id` in [day, day + 86400) in one transaction that
// commits only when exactly `expected` rows went. Returns the rows removed
// (0 after a rollback); -1 on error.
int64_t store_delete_raw_day(MYSQL* conn, const std::string& table, int32_t id, int64_t day,
                             uint64_t expected);

// Deletes the steps of `id` with from <= step < to. Returns the rows removed; -1 on error.
int64_t store_delete_steps(MYSQL* conn, const std::string& qualified, int32_t id, int64_t from,
                           int64_t to);

// Every id of a step table with its oldest step. Returns 0; -1 on error.
int store_step_ids(MYSQL* conn, const std::string& qualified, std::vector<IdSpan>* out);
