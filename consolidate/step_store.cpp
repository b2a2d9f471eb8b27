// Step store: the statement texts of kelpconsolidate and their execution over
// the one connection, with results read into plain records.
#include "consolidate/step_store.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/config.h"
#include "common/db_calls.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "consolidate/progress.h"
#include "consolidate/run_plan.h"

namespace {

constexpr size_t kShownSqlBytes = 200;  // of a failed statement, on stderr

// Errors of a right the account lacks (ER_DBACCESS_DENIED_ERROR,
// ER_TABLEACCESS_DENIED_ERROR, ER_COLUMNACCESS_DENIED_ERROR, ER_SPECIFIC_ACCESS_DENIED_ERROR).
bool store_denied(unsigned code) {
  return code == 1044 || code == 1142 || code == 1143 || code == 1227;
}

// Must run before any other call on the connection, because mysql_error and mysql_errno describe
// only the most recent one. The progress line is cleared first so that the message starts on a
// clean line.
void store_error(MYSQL* conn, const std::string& sql) {
  progress_clear_line();
  fprintf(stderr, "kelpconsolidate: %s in: %.*s\n", mysql_error(conn),
          static_cast<int>(std::min(sql.size(), kShownSqlBytes)), sql.c_str());
  if (store_denied(mysql_errno(conn)))
    fprintf(stderr,
            "kelpconsolidate: the account %s lacks a right: give it the grants sql/schema.sql "
            "gives kelpconsolidate\n",
            config.DB_User);
}

// An empty list would produce `IN ()`, which is a syntax error, so store_raw_rows and store_steps
// return before building a statement without ids.
std::string store_id_list(const std::vector<int32_t>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); i++) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out;
}

// Returns the text escaped and with its quotes. The buffer has the size mysql_real_escape_string
// demands for the worst case, every byte escaped plus the terminator, and is then cut to the
// length really written.
std::string store_string(MYSQL* conn, const std::string& text) {
  std::string out(text.size() * 2 + 1, '\0');
  const unsigned long n = mysql_real_escape_string(conn, out.data(), text.data(), text.size());
  out.resize(n);
  return "'" + out + "'";
}

// 17 significant digits are enough for a double to be read back as the same value.
std::string store_double(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Runs a query and hands every row to `each`. Returns 0; -1 on error.
template <typename Fn>
int store_select(MYSQL* conn, const std::string& sql, Fn each) {
  diag(3, "SQL: %s\n", sql.c_str());
  if (db_calls.query(conn, sql.data(), sql.size()) != 0) {
    store_error(conn, sql);
    return -1;
  }
  // Rows are streamed from the server rather than buffered, so large raw spans need no second copy
  // in memory. In return the connection is occupied until the last row is fetched: `each` must not
  // run a statement on it.
  MysqlResultPtr result(mysql_use_result(conn));
  if (!result) {
    store_error(conn, sql);
    return -1;
  }
  MYSQL_ROW row;
  while ((row = mysql_fetch_row(result.get())) != nullptr) each(row);
  // A null row means either the end or a broken read, and only the error number tells them apart.
  // By then `each` may have seen some rows, so the caller's output can be partial when -1 is
  // returned.
  if (mysql_errno(conn) != 0) {
    store_error(conn, sql);
    return -1;
  }
  return 0;
}

// SQL NULL reads as 0 in the numeric helpers; callers for which NULL means something else test the
// cell themselves, as store_lock and step_from_row do.
int64_t cell_int(const char* text) { return text == nullptr ? 0 : strtoll(text, nullptr, 10); }
uint64_t cell_uint(const char* text) { return text == nullptr ? 0 : strtoull(text, nullptr, 10); }
// A sum column's text; a text that is not one (none is ever written) reads as
// kStepSumMax, which equals no computed sum, so that the step is written again.
StepSum cell_sum(const char* text) {
  StepSum v = 0;
  return parse_step_sum(text, &v) == 0 ? v : kStepSumMax;
}
double cell_double(const char* text) { return text == nullptr ? 0 : strtod(text, nullptr); }

// A row of every step column (step_columns_all) as a record.
StepRecord step_from_row(MYSQL_ROW row) {
  using C = StepColumn;
  // Cells are found by the position of their column in StepColumn, so the row must come from a
  // SELECT of step_columns_all() with nothing before it.
  const auto cell = [row](C c) { return row[step_column_index(c)]; };
  StepRecord s;
  s.id = static_cast<int32_t>(cell_int(cell(C::kId)));
  s.step = cell_int(cell(C::kStep));
  s.nrows = static_cast<uint32_t>(cell_uint(cell(C::kNrows)));
  s.sum_counter = cell_sum(cell(C::kSumCounter));
  s.first_time = cell_int(cell(C::kFirstTime));
  s.last_time = cell_int(cell(C::kLastTime));
  s.rated = static_cast<uint32_t>(cell_uint(cell(C::kRated)));
  s.rated_counter = cell_sum(cell(C::kRatedCounter));
  s.rated_seconds = cell_uint(cell(C::kRatedSeconds));
  s.rate_sum = cell_double(cell(C::kRateSum));
  s.rate_max = cell_double(cell(C::kRateMax));
  // A NULL last rate is how a step without any rated row is stored; 0 would be a real rate.
  // step_values writes the same NULL back.
  s.has_last = cell(C::kRateLast) != nullptr;
  s.rate_last = cell_double(cell(C::kRateLast));
  return s;
}

// "`c`=VALUES(`c`)" for every column past the key (id, step), joined by ", ".
std::string step_update_list() {
  std::string out;
  // Relies on the enum running without gaps from kNrows to kRateLast. A column placed outside that
  // range would be inserted but not updated for steps that already exist.
  for (int i = step_column_index(StepColumn::kNrows); i <= step_column_index(StepColumn::kRateLast);
       i++) {
    const std::string name = step_column_name(static_cast<StepColumn>(i));
    if (!out.empty()) out += ", ";
    out += "`" + name + "`=VALUES(`" + name + "`)";
  }
  return out;
}

// The values must stand in the order of step_columns_all(), which write_steps_sql names as the
// column list; a swapped pair would land in the wrong columns.
std::string step_values(const StepRecord& s) {
  return "(" + std::to_string(s.id) + "," + std::to_string(s.step) + "," + std::to_string(s.nrows) +
         "," + step_sum_text(s.sum_counter) + "," + std::to_string(s.first_time) + "," +
         std::to_string(s.last_time) + "," + std::to_string(s.rated) + "," +
         step_sum_text(s.rated_counter) + "," + std::to_string(s.rated_seconds) + "," +
         store_double(s.rate_sum) + "," + store_double(s.rate_max) + "," +
         (s.has_last ? store_double(s.rate_last) : "NULL") + ")";
}

}  // namespace

std::string state_table_name(const std::string& database) {
  return step_table_name(database, kStateTableName, "");
}

// The span is half-open, so neighbouring chunks share no row. The bounds are converted to
// datetimes instead of the column to seconds, which leaves `dtime` usable for an index range. The
// order gives steps_from_rows the ascending times it needs.
std::string raw_rows_sql(const std::string& table, const std::vector<int32_t>& ids, int64_t from,
                         int64_t to) {
  return "SELECT `id`, UNIX_TIMESTAMP(`dtime`), `counter` FROM " + sql_identifier(table) +
         " WHERE `id` IN (" + store_id_list(ids) + ") AND `dtime` >= FROM_UNIXTIME(" +
         std::to_string(from) + ") AND `dtime` < FROM_UNIXTIME(" + std::to_string(to) +
         ") ORDER BY `id`, `dtime`";
}

// `qualified` goes into the text as it is, so it must already be a complete, quoted table name.
// The ascending steps are what plan_steps_to_write and merge_steps rely on.
std::string stored_steps_sql(const std::string& qualified, const std::vector<int32_t>& ids,
                             int64_t from, int64_t to) {
  return "SELECT " + step_columns_all() + " FROM " + qualified + " WHERE `id` IN (" +
         store_id_list(ids) + ") AND `step` >= " + std::to_string(from) + " AND `step` < " +
         std::to_string(to) + " ORDER BY `id`, `step`";
}

// Inserts new steps and overwrites every figure of those whose key exists, so writing the same
// steps twice ends in the same rows. `steps` must not be empty, or the VALUES list has no entry.
std::string write_steps_sql(const std::string& qualified, const std::vector<StepRecord>& steps) {
  std::string sql = "INSERT INTO " + qualified + " (" + step_columns_all() + ") VALUES ";
  for (size_t i = 0; i < steps.size(); i++) {
    if (i > 0) sql += ',';
    sql += step_values(steps[i]);
  }
  return sql + " ON DUPLICATE KEY UPDATE " + step_update_list();
}

// For statements without a result set only: rows left unread would make the next statement on the
// connection fail.
int store_exec(MYSQL* conn, const std::string& sql) {
  diag(3, "SQL: %s\n", sql.c_str());
  if (db_calls.query(conn, sql.data(), sql.size()) != 0) {
    store_error(conn, sql);
    return -1;
  }
  return 0;
}

// Has to run before the other store functions on a connection. It sets the isolation level the
// retention DELETEs count on and autocommit, which makes each single statement its own
// transaction, and creates the state table that store_state reads.
int store_prepare(MYSQL* conn, const std::string& database) {
  const std::string state = state_table_name(database);
  if (state.empty()) {
    fprintf(stderr, "kelpconsolidate: database name too long: %s\n", database.c_str());
    return -1;
  }
  if (store_exec(conn, "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED") < 0 ||
      store_exec(conn, "SET autocommit=1") < 0)
    return -1;
  return store_exec(conn, "CREATE TABLE IF NOT EXISTS " + state +
                              " (`data_table` VARBINARY(64) NOT NULL PRIMARY KEY, "
                              "`checked_until` BIGINT NOT NULL, "
                              "`raw_removed_until` BIGINT NOT NULL DEFAULT 0) ENGINE=InnoDB");
}

// Takes the server's clock, the one its time functions use, so a skewed local clock cannot shift
// windows or cutoffs. Starting at -1 makes an empty result an error too.
int64_t store_now(MYSQL* conn) {
  int64_t now = -1;
  if (store_select(conn, "SELECT UNIX_TIMESTAMP()", [&](MYSQL_ROW r) { now = cell_int(r[0]); }) < 0)
    return -1;
  return now;
}

// The timeout of 0 makes a held lock return at once instead of waiting: 1 is taken, 0 is held
// elsewhere, -1 is an error. The name is 16 characters of prefix plus 32 of digest, 48 in all. The
// lock belongs to the session, so a lost connection gives it up.
int store_lock(MYSQL* conn, const std::string& database, const std::string& table) {
  int64_t got = -1;
  // Lock names are limited to 64 characters: the names go in as a digest.
  const std::string sql = "SELECT GET_LOCK(CONCAT('kelpconsolidate.', MD5(" +
                          store_string(conn, database + "." + table) + ")), 0)";
  // GET_LOCK answers NULL on an error, which cell_int would turn into 0 and so into "held by
  // another run".
  if (store_select(conn, sql, [&](MYSQL_ROW r) { got = r[0] == nullptr ? -1 : cell_int(r[0]); }) <
      0)
    return -1;
  return got == 1 ? 1 : (got == 0 ? 0 : -1);
}

// The name must be built exactly as in store_lock. DO throws the function's result away, so
// store_exec has no rows to read.
int store_unlock(MYSQL* conn, const std::string& database, const std::string& table) {
  return store_exec(conn, "DO RELEASE_LOCK(CONCAT('kelpconsolidate.', MD5(" +
                              store_string(conn, database + "." + table) + ")))");
}

// The columns a data table is made of: those an INSERT without a column list
// and SELECT * see. An invisible column (the RocksDB layout's `seq`, part of
// its key) is the layout's own.
constexpr const char* kVisibleColumn = "`EXTRA` NOT LIKE '%INVISIBLE%'";

int store_table_columns(MYSQL* conn, const std::string& schema, const std::string& table,
                        std::vector<TableColumn>* out) {
  const std::string sql =
      "SELECT `COLUMN_NAME`, `DATA_TYPE`, `COLUMN_TYPE`, `NUMERIC_PRECISION`, `NUMERIC_SCALE` "
      "FROM `information_schema`.`COLUMNS` WHERE `TABLE_SCHEMA`=" +
      store_string(conn, schema) + " AND `TABLE_NAME`=" + store_string(conn, table) + " AND " +
      kVisibleColumn + " ORDER BY `ORDINAL_POSITION`";
  return store_select(conn, sql, [&](MYSQL_ROW r) {
    TableColumn c;
    c.name = r[0] != nullptr ? r[0] : "";
    c.data_type = r[1] != nullptr ? r[1] : "";
    c.column_type = r[2] != nullptr ? r[2] : "";
    // Columns that are not numeric have NULL here and get a precision and scale of 0.
    c.precision = static_cast<int>(cell_int(r[3]));
    c.scale = static_cast<int>(cell_int(r[4]));
    out->push_back(c);
  });
}

// Finds tables by column names alone: exactly three visible columns, all of them among the wanted
// names. A fourth column makes the count 4, and a different third name makes the sum 2; both are
// left out. Types are not looked at here.
int store_data_tables(MYSQL* conn, const std::string& database, std::vector<std::string>* out) {
  const std::string sql =
      "SELECT `TABLE_NAME` FROM `information_schema`.`COLUMNS` WHERE `TABLE_SCHEMA`=" +
      store_string(conn, database) + " AND " + kVisibleColumn +
      " GROUP BY `TABLE_NAME` HAVING COUNT(*)=3 AND "
      "SUM(`COLUMN_NAME` IN ('id','dtime','counter'))=3 ORDER BY `TABLE_NAME`";
  return store_select(conn, sql, [&](MYSQL_ROW r) {
    if (r[0] != nullptr) out->emplace_back(r[0]);
  });
}

// Whether the server reads `sql` with a loose index scan (EXPLAIN's last
// column says "Using index for group-by"): one dive per group, done by the
// server. Returns 1 or 0; 0 also when EXPLAIN fails.
int store_loose_scan(MYSQL* conn, const std::string& sql) {
  const std::string explain = "EXPLAIN " + sql;
  // A failure is not reported, since the caller then falls back to the index scan, which needs no
  // plan.
  if (db_calls.query(conn, explain.data(), explain.size()) != 0) return 0;
  MysqlResultPtr result(mysql_store_result(conn));
  if (!result) return 0;
  const unsigned fields = mysql_num_fields(result.get());
  // Only the first line of the plan is examined, which is enough for a grouped query over a single
  // table.
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (row == nullptr || fields == 0 || row[fields - 1] == nullptr) return 0;
  return strstr(row[fields - 1], "Using index for group-by") != nullptr ? 1 : 0;
}

// Appends one entry per id in ascending order, with the time of its oldest row. Both ways give the
// same list; only the cost differs.
int store_ids(MYSQL* conn, const std::string& table, std::vector<IdSpan>* out) {
  // The cost follows the number of ids, never the number of rows: by the
  // server in one statement when its plan for the grouped query is a loose
  // scan (its statistics of the table say so), else by statements that each
  // read a few index entries per id from the first entry after the last id
  // seen (plan_id_scan_limit), many ids per statement when ids have few rows.
  const std::string grouped = "SELECT `id`, UNIX_TIMESTAMP(MIN(`dtime`)) FROM " +
                              sql_identifier(table) + " GROUP BY `id` ORDER BY `id`";
  if (store_loose_scan(conn, grouped))
    return store_select(conn, grouped, [&](MYSQL_ROW r) {
      out->push_back(IdSpan{static_cast<int32_t>(cell_int(r[0])), cell_int(r[1])});
    });
  diag(2, "%s: ids found by scanning the index (no loose index scan)\n", table.c_str());
  const std::string head = "SELECT `id`, UNIX_TIMESTAMP(`dtime`) FROM " + sql_identifier(table);
  std::string where;
  // For ids of very many rows the limit moves from 64 to 16, 32, 8, 16 and so on: one id per
  // statement is cheap enough up to 16 entries and too dear at 32.
  int64_t limit = kIdScanFirstRows;
  for (;;) {
    // Ordered by id and time: the first entry of each id is its oldest row.
    int64_t entries = 0, ids = 0;
    if (store_select(conn, head + where + " ORDER BY `id`, `dtime` LIMIT " + std::to_string(limit),
                     [&](MYSQL_ROW r) {
                       entries++;
                       const auto id = static_cast<int32_t>(cell_int(r[0]));
                       // The count is tested first because `out` may still be empty. Each
                       // statement starts past the last id, so its first entry always belongs to a
                       // new one.
                       if (ids > 0 && out->back().id == id) return;
                       out->push_back(IdSpan{id, cell_int(r[1])});
                       ids++;
                     }) < 0)
      return -1;
    // A full statement may have stopped in the middle of an id. That is harmless: its oldest row
    // is already recorded, and the next statement skips the rest of its rows. If the index ends
    // exactly at the limit, one more statement returns nothing and ends the loop.
    if (entries < limit) return 0;  // the index ended within this statement
    where = " WHERE `id` > " + std::to_string(out->back().id);
    limit = plan_id_scan_limit(limit, ids);
  }
}

// Adds to what `out` holds. An id without rows in the span gets no entry, so callers cannot expect
// one for each id asked for.
int store_raw_rows(MYSQL* conn, const std::string& table, const std::vector<int32_t>& ids,
                   int64_t from, int64_t to, RawRows* out) {
  if (ids.empty()) return 0;
  return store_select(conn, raw_rows_sql(table, ids, from, to), [&](MYSQL_ROW r) {
    (*out)[static_cast<int32_t>(cell_int(r[0]))].push_back(RawRow{cell_int(r[1]), cell_uint(r[2])});
  });
}

// Like store_raw_rows, leaves ids without stored steps out of the result.
int store_steps(MYSQL* conn, const std::string& qualified, const std::vector<int32_t>& ids,
                int64_t from, int64_t to, StoredSteps* out) {
  if (ids.empty()) return 0;
  return store_select(conn, stored_steps_sql(qualified, ids, from, to), [&](MYSQL_ROW r) {
    StepRecord s = step_from_row(r);
    (*out)[s.id].push_back(s);
  });
}

// Each batch of at most kWriteRows steps is its own transaction. After an error the earlier
// batches stay written, and a repeated call simply overwrites them.
int store_write_steps(MYSQL* conn, const std::string& qualified,
                      const std::vector<StepRecord>& steps) {
  for (size_t at = 0; at < steps.size(); at += kWriteRows) {
    const size_t n = std::min(kWriteRows, steps.size() - at);
    const std::vector<StepRecord> part(steps.begin() + static_cast<long>(at),
                                       steps.begin() + static_cast<long>(at + n));
    if (store_exec(conn, write_steps_sql(qualified, part)) < 0) return -1;
  }
  return 0;
}

// A table without a state row gives zeros, not an error: plan_window_start then begins at the
// oldest raw row, and plan_counts_only_before sees no removal.
int store_state(MYSQL* conn, const std::string& database, const std::string& table,
                TableState* out) {
  *out = TableState{};
  const std::string sql = "SELECT `checked_until`, `raw_removed_until` FROM " +
                          state_table_name(database) +
                          " WHERE `data_table`=" + store_string(conn, table);
  return store_select(conn, sql, [&](MYSQL_ROW r) {
    out->checked_until = cell_int(r[0]);
    out->raw_removed_until = cell_int(r[1]);
  });
}

// Replaces both times at once, so a caller that changes one must pass the other as read before, as
// retain_table does.
int store_write_state(MYSQL* conn, const std::string& database, const std::string& table,
                      const TableState& state) {
  return store_exec(conn, "INSERT INTO " + state_table_name(database) +
                              " (`data_table`, `checked_until`, `raw_removed_until`) VALUES (" +
                              store_string(conn, table) + "," +
                              std::to_string(state.checked_until) + "," +
                              std::to_string(state.raw_removed_until) +
                              ") ON DUPLICATE KEY UPDATE `checked_until`=VALUES(`checked_until`), "
                              "`raw_removed_until`=VALUES(`raw_removed_until`)");
}

// Hours without rows are absent from the result. Only id, step, count and sum are filled in, so
// these records suit plan_day_consolidated but would fail step_equal against a stored step that
// has its times.
int store_raw_hours(MYSQL* conn, const std::string& table, int32_t id, int64_t day,
                    std::vector<StepRecord>* out) {
  const std::string sql =
      "SELECT FLOOR(UNIX_TIMESTAMP(`dtime`) / 3600) * 3600 AS `h`, COUNT(*), SUM(`counter`) FROM " +
      sql_identifier(table) + " WHERE `id`=" + std::to_string(id) +
      " AND `dtime` >= FROM_UNIXTIME(" + std::to_string(day) + ") AND `dtime` < FROM_UNIXTIME(" +
      std::to_string(day + 86400) + ") GROUP BY `h` ORDER BY `h`";
  return store_select(conn, sql, [&](MYSQL_ROW r) {
    StepRecord s;
    s.id = id;
    s.step = cell_int(r[0]);
    s.nrows = static_cast<uint32_t>(cell_uint(r[1]));
    s.sum_counter = cell_sum(r[2]);  // exact: the server sums integers as DECIMAL
    out->push_back(s);
  });
}

// Removes first and counts afterwards: the number of rows the DELETE really hit is compared with
// `expected` while the transaction can still be undone. Returns 0 when the day is kept, which the
// caller adds up as nothing removed.
int64_t store_delete_raw_day(MYSQL* conn, const std::string& table, int32_t id, int64_t day,
                             uint64_t expected) {
  if (store_exec(conn, "START TRANSACTION") < 0) return -1;
  const std::string sql = "DELETE FROM " + sql_identifier(table) +
                          " WHERE `id`=" + std::to_string(id) + " AND `dtime` >= FROM_UNIXTIME(" +
                          std::to_string(day) + ") AND `dtime` < FROM_UNIXTIME(" +
                          std::to_string(day + 86400) + ")";
  if (store_exec(conn, sql) < 0) {
    // The outcome of the rollback is not used, since the failed DELETE already makes this an
    // error.
    store_exec(conn, "ROLLBACK");
    return -1;
  }
  // Read before the next statement, which would replace the count.
  const uint64_t removed = mysql_affected_rows(conn);
  if (removed != expected) {
    diag(1, "kelpconsolidate: %s id %d day %lld: %llu rows instead of %llu, kept\n", table.c_str(),
         id, static_cast<long long>(day), static_cast<unsigned long long>(removed),
         static_cast<unsigned long long>(expected));
    return store_exec(conn, "ROLLBACK") < 0 ? -1 : 0;
  }
  if (store_exec(conn, "COMMIT") < 0) return -1;
  return static_cast<int64_t>(removed);
}

// A single statement under autocommit, so the span goes entirely or not at all. `to` itself is
// kept, which lets callers pass a day boundary.
int64_t store_delete_steps(MYSQL* conn, const std::string& qualified, int32_t id, int64_t from,
                           int64_t to) {
  const std::string sql = "DELETE FROM " + qualified + " WHERE `id`=" + std::to_string(id) +
                          " AND `step` >= " + std::to_string(from) + " AND `step` < " +
                          std::to_string(to);
  if (store_exec(conn, sql) < 0) return -1;
  return static_cast<int64_t>(mysql_affected_rows(conn));
}

// The span's first_time is here the start of the oldest step, not the time of a row.
// retention_days uses it directly as the lower bound of its DELETE, and retention_hours floors it
// to its day.
int store_step_ids(MYSQL* conn, const std::string& qualified, std::vector<IdSpan>* out) {
  const std::string sql =
      "SELECT `id`, MIN(`step`) FROM " + qualified + " GROUP BY `id` ORDER BY `id`";
  return store_select(conn, sql, [&](MYSQL_ROW r) {
    out->push_back(IdSpan{static_cast<int32_t>(cell_int(r[0])), cell_int(r[1])});
  });
}
