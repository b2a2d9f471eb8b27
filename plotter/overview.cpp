// The overview's figures: the interfaces and speeds, the span's rows streamed in
// batches of ids and taken one id at a time through calculate_rate and the
// percentile pick, as JSON.
#include "plotter/overview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "common/config.h"
#include "common/db_calls.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "common/step_schema.h"
#include "inventory/json_text.h"
#include "plotter/percentile.h"
#include "plotter/plot_json.h"
#include "plotter/rates.h"
#include "plotter/series.h"
#include "plotter/step_source.h"

namespace {

// `text` as the SQL literal X'..' ('' when empty): any bytes, no quoting.
std::string overview_hex(const std::string& text) {
  if (text.empty()) return "''";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  // The unsigned type matters: as a signed char, a byte from 0x80 up would give a negative index
  // into kDigits. "ab" becomes X'6162'.
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + "'";
}

// snprintf returns the length the full text needs without its terminator, so a result equal to
// `size` already means the text was cut. A negative result is an encoding error.
int overview_fits(int written, size_t size) {
  return written >= 0 && static_cast<size_t>(written) < size;
}

// Runs `query` with its result streamed; calls `row_fn` for every row. Returns 0; -1 on failure.
template <typename RowFn>
int overview_stream(MYSQL* conn, const char* query, RowFn row_fn) {
  diag(3, "  Query String: %s\n", query);
  if (db_calls.query(conn, query, strlen(query)) != 0) {
    fprintf(diag_stream, "  Query error: %s\n", mysql_error(conn));
    return -1;
  }
  // The rows stay on the connection until they are fetched, so `row_fn` must not run another query
  // on `conn`. The callbacks here only fill memory.
  MysqlResultPtr result(mysql_use_result(conn));
  if (!result) {
    fprintf(diag_stream, "  Retrieval error: %s\n", mysql_error(conn));
    return -1;
  }
  const unsigned fields = mysql_num_fields(result.get());
  MYSQL_ROW row;
  while ((row = mysql_fetch_row(result.get())) != nullptr) {
    // Rows with a NULL first column are dropped, so callbacks may parse row[0] unchecked. The
    // two-column minimum is why the count queries select an extra constant 1.
    if (fields >= 2 && row[0] != nullptr) row_fn(row);
  }
  // mysql_fetch_row returns null both at the end and on a broken read; only the error number tells
  // them apart. Rows delivered before a failure have already gone through `row_fn`.
  return mysql_errno(conn) != 0 ? -1 : 0;
}

// The id's interface entry, or null past kOverviewMaxIds new ones.
OverviewInterface* overview_entry(Overview* ov, int32_t id) {
  auto it = ov->interfaces.find(id);
  if (it != ov->interfaces.end()) return &it->second;
  // The limit applies to new ids only; an id already in the map was returned above, even when the
  // map is full.
  if (ov->interfaces.size() >= kOverviewMaxIds) {
    ov->truncated = 1;
    return nullptr;
  }
  return &ov->interfaces[id];
}

// Turns one id's collected rows into its figures of table `slot`.
void overview_take(Overview* ov, int slot, int32_t id, std::vector<DataPoint>* rows) {
  // The call after a stream's end arrives here with no rows when the query returned none;
  // `current` is then still 0, and an entry for id 0 must not be created.
  if (rows->empty()) return;
  // The links are set only now that the vector has stopped growing: a push_back may move the
  // samples and leave earlier pointers dangling.
  for (size_t k = 0; k < rows->size(); k++)
    (*rows)[k].next = k + 1 < rows->size() ? &(*rows)[k + 1] : nullptr;
  OverviewInterface* entry = overview_entry(ov, id);
  if (entry != nullptr) {
    const OverviewFigures f = overview_figures(rows->data(), ov->factor, ov->percentile);
    (slot == 0 ? entry->in : entry->out) = f;
    // The two tables share last_row, so it is only ever raised, never set back by the table with
    // the older rows.
    if (f.last > entry->last_row) entry->last_row = f.last;
  }
  // Cleared even when the id got no entry, or its rows would be counted with those of the next id.
  rows->clear();
}

// 1 when the hour step table of `table` exists and this account can read it.
int overview_has_steps(MYSQL* conn, const std::string& database, const std::string& table) {
  int found = 0;
  const std::string query =
      "SELECT COUNT(*), 1 FROM information_schema.tables WHERE table_schema = " +
      overview_hex(database + "_steps") +
      " AND table_name = " + overview_hex(table + kStepLevels[0].suffix);
  // A failed query leaves `found` at 0, so it has the same effect as a missing table: the raw rows
  // are read.
  overview_stream(conn, query.c_str(), [&](MYSQL_ROW row) { found = read_counter(row[0]) > 0; });
  return found;
}

// Takes one id's collected step rows as its figures of table `slot`.
void overview_take_steps(Overview* ov, int slot, int32_t id, std::vector<OverviewStepRow>* rows) {
  if (rows->empty()) return;
  OverviewInterface* entry = overview_entry(ov, id);
  if (entry != nullptr) {
    const OverviewFigures f = overview_step_figures(*rows, ov->factor, ov->percentile);
    (slot == 0 ? entry->in : entry->out) = f;
    if (f.last > entry->last_row) entry->last_row = f.last;
  }
  rows->clear();
}

// The figures of the ids of `ids` that have hour steps in the span, from
// them; those ids are added to `done`. Returns 0; -1 when the steps cannot be
// read (no step table: the raw rows are read for every id).
int overview_read_steps(MYSQL* conn, Overview* ov, int slot, const int32_t* ids, size_t count,
                        std::set<int32_t>* done) {
  // The extra 512 bytes make room for the column list and the qualified table name, which a raw
  // range query does not have.
  char query[kOverviewQuerySize + 512];
  if (overview_step_query(query, sizeof query, ov->database.c_str(), ov->tables[slot].c_str(), ids,
                          count, ov->begin, ov->end) < 0)
    return -1;
  std::vector<OverviewStepRow> rows;
  int32_t current = 0;
  const int read = overview_stream(conn, query, [&](MYSQL_ROW row) {
    const int32_t id = static_cast<int32_t>(read_counter(row[0]));
    // The query orders by id, so a change of id means that the rows of the previous one are
    // complete. `current` has a meaning only while `rows` is not empty.
    if (!rows.empty() && id != current) overview_take_steps(ov, slot, current, &rows);
    current = id;
    // Marked with its first row, before its figures are taken. If the stream fails later, the
    // caller empties the set.
    done->insert(id);
    OverviewStepRow r;
    for (int c = 0; c < kStepQueryColumnCount; c++) {
      // Column 0 of the result is the id, so step column c is found at c + 1. NULL is kept apart
      // from an empty text.
      if (row[c + 1] == nullptr) {
        r.emplace_back(std::nullopt);
      } else {
        r.emplace_back(std::string(row[c + 1]));
      }
    }
    rows.push_back(std::move(r));
  });
  // No further id follows the last one to trigger its figures, so they are taken here.
  overview_take_steps(ov, slot, current, &rows);
  return read;
}

// The raw rows of the ids in `done` from the newest row their steps hold on:
// the rows kelpconsolidate has not reached yet, added to their step figures.
int overview_read_tail(MYSQL* conn, Overview* ov, int slot, const std::set<int32_t>& done) {
  // One lower bound serves the whole batch: the oldest of the ids' newest step rows. With newest
  // rows at 5000 and 5600 it is 5000, and overview_with_tail later drops what the second id gets
  // below 5600.
  int64_t from = ov->end;
  for (int32_t id : done) {
    const OverviewFigures& f = slot == 0 ? ov->interfaces[id].in : ov->interfaces[id].out;
    if (f.last > 0) from = std::min(from, f.last);
  }
  const std::vector<int32_t> list(done.begin(), done.end());
  char query[kOverviewQuerySize];
  // The range query excludes its begin, so from - 1 brings in the row at `from` itself, which
  // overview_with_tail needs as the base of the first new rate.
  if (overview_range_query(query, sizeof query, ov->tables[slot].c_str(), list.data(), list.size(),
                           from - 1, ov->end) < 0)
    return -1;
  std::vector<DataPoint> rows;
  int32_t current = 0;
  const auto take = [&]() {
    if (rows.empty()) return;
    OverviewInterface& entry = ov->interfaces[current];
    OverviewFigures& f = slot == 0 ? entry.in : entry.out;
    // The step figures are both input and result: they come back unchanged when the tail adds
    // nothing.
    f = overview_with_tail(f, &rows, ov->factor);
    if (f.last > entry.last_row) entry.last_row = f.last;
    rows.clear();
  };
  const int read = overview_stream(conn, query, [&](MYSQL_ROW row) {
    const int32_t id = static_cast<int32_t>(read_counter(row[0]));
    if (!rows.empty() && id != current) take();
    current = id;
    DataPoint p{};
    p.counter = read_counter(row[1]);
    p.timestamp = read_timestamp(row[2]);
    rows.push_back(p);
  });
  take();
  return read;
}

// Reads the figures of table `slot` of the `count` ids at `ids` into `ov`:
// from their hour steps first while *steps (cleared when the steps cannot be
// read), then the raw rows of the others. Returns 0, or -1 when a query failed.
int overview_read_batch(MYSQL* conn, Overview* ov, int slot, const int32_t* ids, size_t count,
                        int* steps) {
  std::set<int32_t> done;
  // Once the steps fail, the flag stays 0 for the later batches of the same worker, which go
  // straight to the raw rows instead of repeating the failing query.
  if (*steps && overview_read_steps(conn, ov, slot, ids, count, &done) < 0) {
    diag(1, "  No hour steps of %s: its raw rows.\n", ov->tables[slot].c_str());
    *steps = 0;
    // Some ids may have been marked before the failure; without this they would be left out of the
    // raw read below.
    done.clear();
  }
  // Unlike a failed step query, a failed tail query has no fallback and fails the batch.
  if (!done.empty() && overview_read_tail(conn, ov, slot, done) < 0) return -1;
  std::vector<int32_t> raw;
  for (size_t k = 0; k < count; k++)
    if (done.count(ids[k]) == 0) raw.push_back(ids[k]);
  // All ids had steps. The return is needed because overview_range_query answers -1 for an empty
  // id list, which would look like a failure.
  if (raw.empty()) return 0;
  // 500 ids of at most 11 characters, each with a comma, take up to 6000 of the 8192 bytes; a
  // larger kOverviewBatch needs a larger buffer.
  char query[kOverviewQuerySize];
  if (overview_range_query(query, sizeof query, ov->tables[slot].c_str(), raw.data(), raw.size(),
                           ov->begin, ov->end) < 0)
    return -1;
  std::vector<DataPoint> rows;
  int32_t current = 0;
  const int read = overview_stream(conn, query, [&](MYSQL_ROW row) {
    const int32_t id = static_cast<int32_t>(read_counter(row[0]));
    // Relies on the ORDER BY of the range query: the previous id's rows are whole, and in time
    // order, once another id appears.
    if (!rows.empty() && id != current) overview_take(ov, slot, current, &rows);
    current = id;
    DataPoint p{};
    p.counter = read_counter(row[1]);
    p.timestamp = read_timestamp(row[2]);
    rows.push_back(p);
  });
  overview_take(ov, slot, current, &rows);
  return read;
}

// The batches of kOverviewBatch ids read by ov->readers connections at once,
// each worker into an Overview of its own (the settings of `ov`, no
// interfaces), merged into `ov` once all are done: an id is in one batch only.
int overview_read_table(MYSQL* conn, Overview* ov, int slot, const std::vector<int32_t>& ids) {
  // Looked up once per table, before the workers start, and then copied into a flag for each of
  // them.
  const int steps =
      !ov->database.empty() && overview_has_steps(conn, ov->database, ov->tables[slot]);
  std::map<int32_t, OverviewInterface> all;
  // The interfaces are moved aside while *ov is copied, so that each worker's part starts with an
  // empty map, and are put back right after.
  all.swap(ov->interfaces);
  const unsigned readers = std::max(ov->readers, 1u);
  std::vector<Overview> parts(readers, *ov);
  all.swap(ov->interfaces);
  std::vector<int> part_steps(readers, steps);
  std::vector<std::string> errors(readers);
  // Rounds up: 1001 ids make (1001 + 499) / 500 = 3 batches, the last with a single id. No ids
  // make no batches.
  const size_t batches = (ids.size() + kOverviewBatch - 1) / kOverviewBatch;
  const int read =
      run_batches(conn, config.DB_Database, batches, readers, [&](MYSQL* c, size_t b, unsigned w) {
        const size_t from = b * kOverviewBatch;
        const size_t count = std::min(kOverviewBatch, ids.size() - from);
        // A worker writes only to the elements at its own index `w`; `ov` itself is not touched
        // until run_batches has returned.
        const int r =
            overview_read_batch(c, &parts[w], slot, ids.data() + from, count, &part_steps[w]);
        // Taken at once, from the connection that failed, as the text belongs to `c`. It is empty
        // when the failure was a query text that did not fit.
        if (r < 0) errors[w] = mysql_error(c);
        return r;
      });
  for (const Overview& part : parts) {
    for (const auto& [id, e] : part.interfaces) {
      // Only the figures of this slot are copied, so merging the second table leaves the first
      // table's figures alone. An id without rows has no entry in a part and keeps its zeros.
      OverviewInterface& to = ov->interfaces[id];
      (slot == 0 ? to.in : to.out) = slot == 0 ? e.in : e.out;
      to.last_row = std::max(to.last_row, e.last_row);
    }
  }
  // Keeps the first non-empty text in worker order, which need not be the failure that happened
  // first.
  for (const std::string& e : errors)
    if (ov->error.empty() && !e.empty()) ov->error = e;
  return read;
}

// The interfaces of table `interface` with their speeds (and ifAdminStatus
// where the inventory has its column); their ids in order.
std::vector<int32_t> overview_interfaces(MYSQL* conn, Overview* ov) {
  int admin = 0;
  // Asks for the column first, since a SELECT naming a missing column fails as a whole. If this
  // query fails, `admin` stays 0 and the shorter query is used.
  overview_stream(conn,
                  "SELECT COUNT(*), 1 FROM information_schema.columns WHERE table_schema = "
                  "DATABASE() AND table_name = 'interface' AND column_name = 'if_admin_status'",
                  [&](MYSQL_ROW row) { admin = read_counter(row[0]) > 0; });
  std::vector<int32_t> ids;
  const char* query = admin
                          ? "SELECT `id`, `speed`, `if_admin_status` FROM `interface` ORDER BY `id`"
                          : "SELECT `id`, `speed` FROM `interface` ORDER BY `id`";
  overview_stream(conn, query, [&](MYSQL_ROW row) {
    const int32_t id = static_cast<int32_t>(read_counter(row[0]));
    OverviewInterface* entry = overview_entry(ov, id);
    // An id over the limit is not put in the list either, so no rows are read for it later.
    if (entry == nullptr) return;
    if (row[1] != nullptr) entry->speed = read_counter(row[1]);
    // `admin` must be tested first: the shorter query returns two columns, and row[2] would lie
    // past the end of the row.
    if (admin && row[2] != nullptr) entry->admin_status = static_cast<int>(read_counter(row[2]));
    ids.push_back(id);
  });
  return ids;
}

// `none` is the value that stands for unknown in the field at hand: 0 for times, -1 for the speed.
std::string overview_nullable(int64_t v, int64_t none) {
  return v == none ? "null" : std::to_string(v);
}

// A rate of 250000 on a speed of 1000000 gives 25. A speed of 0 or of -1 (unknown) gives null,
// which also avoids dividing by zero.
std::string overview_percent(float rate, int64_t speed) {
  if (speed <= 0) return "null";
  return json_number(static_cast<double>(rate) * 100.0 / static_cast<double>(speed));
}

// `key` is written unescaped, so it must be plain text like the callers' "in" and "out".
void overview_figures_text(std::string* out, const char* key, const OverviewFigures& f,
                           int64_t speed) {
  *out += "\"";
  *out += key;
  *out += "\":{\"rows\":" + std::to_string(f.rows) + ",\"cur\":" + json_number(f.cur) +
          ",\"max\":" + json_number(f.max) + ",\"pct\":" + json_number(f.pct) +
          ",\"last\":" + overview_nullable(f.last, 0) +
          ",\"cur_pct\":" + overview_percent(f.cur, speed) +
          ",\"max_pct\":" + overview_percent(f.max, speed);
  // Figures of the hour steps say so; the raw rows' answer stays as it was.
  if (f.steps) *out += ",\"source\":\"hour\"";
  *out += "}";
}

}  // namespace

OverviewFigures overview_figures(DataPoint* list, int32_t factor, int32_t percentile) {
  OverviewFigures f{};
  SeriesStats stats{};
  calculate_rate(list, &stats, factor);
  f.cur = stats.cur;
  f.max = stats.max;
  // Counted before the sort, while the list is still in time order: the last node is the newest
  // row. After sort_by_rate it would be the last by rate.
  for (const DataPoint* p = list; p != nullptr; p = p->next) {
    f.rows++;
    f.last = p->timestamp;
  }
  DataPoint* sorted = sort_by_rate(list);
  const DataPoint* pick = percentile_point(sorted, percentile != 0 ? percentile : 95);
  f.pct = pick != nullptr ? pick->rate : 0.0f;
  return f;
}

OverviewFigures overview_step_figures(const std::vector<OverviewStepRow>& steps, int32_t factor,
                                      int32_t percentile) {
  OverviewFigures f{};
  f.steps = 1;
  StepFigures a;
  a.factor = static_cast<double>(factor);
  // Sized up front, so the addresses taken for `next` inside the loop stay valid.
  std::vector<DataPoint> samples(steps.size());
  for (size_t k = 0; k < steps.size(); k++) {
    const char* row[kStepQueryColumnCount];
    for (int c = 0; c < kStepQueryColumnCount; c++)
      row[c] = k < steps.size() && c < static_cast<int>(steps[k].size()) && steps[k][c]
                   ? steps[k][c]->c_str()
                   : nullptr;
    // Each row does two jobs: it is added to the running figures in `a`, from which cur and max
    // come, and it yields the step's own rate, which the percentile is picked from.
    samples[k].rate = step_row_add(&a, row);
    samples[k].timestamp = row[kQueryLastTime] != nullptr ? read_counter(row[kQueryLastTime]) : 0;
    samples[k].next = k + 1 < samples.size() ? &samples[k + 1] : nullptr;
    f.rows++;
    // Takes the largest time rather than that of the last row, because a step with a NULL time
    // counts as 0 and must not reset it.
    if (samples[k].timestamp > f.last) f.last = samples[k].timestamp;
  }
  const SeriesStats stats = step_figures_stats(a);
  f.cur = stats.cur;
  f.max = stats.max;
  // Without steps there is no first sample to sort; the percentile stays 0.
  if (samples.empty()) return f;
  DataPoint* sorted = sort_by_rate(samples.data());
  const DataPoint* pick = percentile_point(sorted, percentile != 0 ? percentile : 95);
  f.pct = pick != nullptr ? pick->rate : 0.0f;
  return f;
}

OverviewFigures overview_with_tail(const OverviewFigures& steps, std::vector<DataPoint>* rows,
                                   int32_t factor) {
  // From the newest row the steps hold (it has no rate here: the one before it is not read).
  std::vector<DataPoint> tail;
  for (const DataPoint& p : *rows)
    if (p.timestamp >= steps.last) tail.push_back(p);
  // The first tail row must be the steps' newest, as the next rate is the difference from it. With
  // steps.last 5600 and rows at 5300, 5600, 5900 and 6200, the tail is 5600, 5900, 6200; without
  // the row at 5600 there is no base, and the steps' figures stand.
  if (tail.size() < 2 || tail.front().timestamp != steps.last) return steps;
  for (size_t k = 0; k < tail.size(); k++)
    tail[k].next = k + 1 < tail.size() ? &tail[k + 1] : nullptr;
  SeriesStats stats{};
  calculate_rate(tail.data(), &stats, factor);
  OverviewFigures f = steps;
  f.cur = stats.cur;
  f.max = std::max(f.max, stats.max);
  // The first tail row is already part of a step, so it is left out: the tail 5600, 5900, 6200
  // adds 2.
  f.rows += static_cast<int64_t>(tail.size()) - 1;
  f.last = tail.back().timestamp;
  return f;
}

int overview_step_query(char* out, size_t size, const char* database, const char* table,
                        const int32_t* ids, size_t count, int64_t begin, int64_t end) {
  const std::string qualified = step_table_name(database, table, kStepLevels[0].suffix);
  if (qualified.empty() || count == 0) return -1;
  std::string list;
  for (size_t k = 0; k < count; k++) list += (k > 0 ? "," : "") + std::to_string(ids[k]);
  using C = StepColumn;
  // overview_read_steps passes these columns on by position, so their number and order must agree
  // with kStepQueryColumnCount and the StepQueryColumn indices.
  const std::string columns =
      step_column_list({C::kSumCounter, C::kLastTime, C::kRatedCounter, C::kRatedSeconds, C::kRated,
                        C::kRateSum, C::kRateMax, C::kRateLast});
  // A step that starts before `begin` can still reach into the span, hence the bound one step
  // length earlier. With begin 10000 and a length of 3600 the bound is 6400, so the step at 7200,
  // which runs to 10800, is read.
  const int n =
      snprintf(out, size,
               "SELECT `id`, %s FROM %s WHERE `id` IN (%s) AND `step` > %lld AND "
               "`step` <= %lld ORDER BY `id`, `step`",
               columns.c_str(), qualified.c_str(), list.c_str(),
               static_cast<long long>(begin) - kStepLevels[0].length, static_cast<long long>(end));
  return overview_fits(n, size) ? 0 : -1;
}

int overview_recent(int64_t last, int64_t now, double max_gap) {
  return last != 0 && !rows_gap(last, now, max_gap) ? 1 : 0;
}

int overview_range_query(char* out, size_t size, const char* table, const int32_t* ids,
                         size_t count, int64_t begin, int64_t end) {
  std::string list;
  for (size_t k = 0; k < count; k++) list += (k > 0 ? "," : "") + std::to_string(ids[k]);
  const std::string name = sql_identifier(table);
  const int n = snprintf(out, size,
                         "SELECT `id`, `counter`, UNIX_TIMESTAMP(`dtime`) FROM %s WHERE "
                         "`id` IN (%s) AND `dtime` > FROM_UNIXTIME(%lld) AND "
                         "`dtime` <= FROM_UNIXTIME(%lld) ORDER BY `id`, `dtime`",
                         name.c_str(), list.c_str(), static_cast<long long>(begin),
                         static_cast<long long>(end));
  // An empty list would give `IN ()`, which is not valid SQL, so count 0 is refused even though
  // the text fits.
  return count > 0 && overview_fits(n, size) ? 0 : -1;
}

const char* overview_status(const OverviewPoll& poll, int recent, float cur_in, float cur_out,
                            int admin_down) {
  // `recent` keeps an old rate from counting as traffic: an answered poll with cur_in 12.5 but a
  // newest row outside the gap bound is "idle", not "answering".
  const bool traffic = poll.answered && recent && (cur_in != 0.0f || cur_out != 0.0f);
  if (traffic) return "answering";
  if (admin_down) return "admin-down";
  if (!poll.known) return "not polled";
  if (poll.answered) return "idle";
  return poll.outcome == "no response" ? "no response" : "error";
}

const char* overview_admin_word(int admin_status) {
  switch (admin_status) {
    case 1:
      return "up";
    case 2:
      return "down";
    case 3:
      return "testing";
    default:
      return nullptr;
  }
}

int overview_read_status(MYSQL* conn, Overview* ov) {
  // A target row saying "answered" answered in its agent's last round: its
  // last answer is the agent row's.
  const std::string t = sql_identifier(ov->status_table);
  // The table is joined to itself: `s` are the target rows, `a` the row of their agent. The LEFT
  // JOIN keeps a target whose agent row is missing; its last answer is then NULL and is read as 0.
  const std::string query =
      "SELECT s.interface_id, s.outcome, s.error, UNIX_TIMESTAMP(IF(s.outcome = 'answered', "
      "a.last_answer, s.last_answer)) FROM " +
      t + " s LEFT JOIN " + t +
      " a ON a.agent = s.agent AND a.tbl = '' AND a.oid = '' AND a.interface_id = 0 WHERE "
      "s.oid <> '' AND s.tbl IN (" +
      overview_hex(ov->tables[0]) + ", " + overview_hex(ov->tables[1]) + ")";
  return overview_stream(conn, query.c_str(), [&](MYSQL_ROW row) {
    // Looked up with find, so that a status row for an id outside the interface list does not add
    // an interface.
    auto it = ov->interfaces.find(static_cast<int32_t>(read_counter(row[0])));
    if (it == ov->interfaces.end()) return;
    OverviewPoll& p = it->second.poll;
    const std::string outcome = row[1] != nullptr ? row[1] : "";
    const int64_t last = row[3] != nullptr ? read_counter(row[3]) : 0;
    // The newest answer of all the targets, whichever target's outcome is kept below.
    p.last_answer = std::max(p.last_answer, last);
    // The best of the interface's targets: answered, then no response, then an error.
    const auto rank = [](const std::string& o) {
      return o == "answered" ? 2 : o == "no response" ? 1 : 0;
    };
    // The first row is taken whatever its rank; later ones must rank higher, so a tie keeps the
    // earlier. "error", "answered", "no response" in turn end as "answered". The error text always
    // moves together with its outcome.
    if (!p.known || rank(outcome) > rank(p.outcome)) {
      p.outcome = outcome;
      p.error = row[2] != nullptr ? row[2] : "";
    }
    // Set only after the test above, which uses it to recognise the first row.
    p.known = 1;
    p.answered = p.answered || outcome == "answered";
  });
}

int overview_read(MYSQL* conn, Overview* ov) {
  // Has to come first: it creates the entries with their speeds and the id list that both table
  // reads work from.
  const std::vector<int32_t> ids = overview_interfaces(conn, ov);
  if (overview_read_table(conn, ov, 0, ids) < 0) return -1;
  ov->error.clear();
  if (!ov->tables[1].empty() && overview_read_table(conn, ov, 1, ids) < 0)
    diag(1, "  No figures of %s.\n", ov->tables[1].c_str());
  // Drops the text of a failed second table, so that `error` is left set only by a failure of the
  // first one.
  ov->error.clear();
  // The agents' names (kelpdiscover's table agent; a database without it has none).
  int has_agents = 0;
  overview_stream(conn,
                  "SELECT COUNT(*), 1 FROM information_schema.tables WHERE table_schema = "
                  "DATABASE() AND table_name = 'agent'",
                  [&](MYSQL_ROW row) { has_agents = read_counter(row[0]) > 0; });
  const int named =
      !has_agents
          ? 0
          : overview_stream(conn,
                            "SELECT `agent`, `sys_name` FROM `agent` WHERE `sys_name` IS NOT NULL",
                            [&](MYSQL_ROW row) {
                              // row[0] needs no test, as overview_stream passes on only rows whose
                              // first column is not NULL.
                              if (row[1] != nullptr) ov->sys_names[row[0]] = row[1];
                            });
  if (named < 0) diag(1, "  No agent names.\n");
  if (!ov->status_table.empty() && overview_read_status(conn, ov) < 0) {
    diag(1, "  No poll status from %s.\n", ov->status_table.c_str());
    // With the name cleared, overview_json_text writes a null status for every interface instead
    // of statuses from a partly read table.
    ov->status_table.clear();
  }
  return 0;
}

std::string overview_json_text(const Overview& ov) {
  std::string out =
      "{\"begin\":" + std::to_string(ov.begin) + ",\"end\":" + std::to_string(ov.end) +
      ",\"now\":" + std::to_string(ov.now) + ",\"interval\":" + std::to_string(ov.interval) +
      ",\"max_gap\":" + json_number(ov.max_gap) + ",\"factor\":" + std::to_string(ov.factor) +
      ",\"percentile\":" + std::to_string(ov.percentile) + ",\"tables\":[";
  json_append_string(&out, ov.tables[0]);
  out += ",";
  json_append_string(&out, ov.tables[1]);
  out += "],\"status_table\":";
  if (ov.status_table.empty()) {
    out += "null";
  } else {
    json_append_string(&out, ov.status_table);
  }
  // The agents' names only when there are any: the answer without them stays as it was.
  if (!ov.sys_names.empty()) out += ",\"agents\":[";
  for (const auto& [agent, name] : ov.sys_names) {
    // The text ends in "[" only before the first agent; each written entry ends in "}".
    if (out.back() != '[') out += ",";
    out += "{\"agent\":";
    json_append_string(&out, agent);
    out += ",\"sys_name\":";
    json_append_string(&out, name);
    out += "}";
  }
  if (!ov.sys_names.empty()) out += "]";
  out += ",\"truncated\":";
  out += ov.truncated ? "true" : "false";
  out += ",\"interfaces\":[";
  bool first = true;
  // The map is ordered by id, so the interfaces come out in ascending id order whichever worker
  // read them.
  for (const auto& [id, it] : ov.interfaces) {
    if (!first) out += ",";
    first = false;
    out += "{\"id\":" + std::to_string(id) + ",\"speed\":" + overview_nullable(it.speed, -1);
    // Only a known admin status: an inventory without one answers as before.
    if (const char* admin = overview_admin_word(it.admin_status)) {
      out += ",\"admin_status\":\"";
      out += admin;
      out += "\"";
    }
    out += ",\"last_row\":" + overview_nullable(it.last_row, 0) +
           ",\"recent\":" + (overview_recent(it.last_row, ov.now, ov.max_gap) ? "true" : "false") +
           ",\"status\":";
    // Without a status table last_answer and error are left out as well, not written as null.
    if (ov.status_table.empty()) {
      out += "null,";
    } else {
      const int recent = overview_recent(it.last_row, ov.now, ov.max_gap);
      // Status 2 is the value overview_admin_word calls "down"; "testing" does not count as
      // admin-down.
      json_append_string(
          &out, overview_status(it.poll, recent, it.in.cur, it.out.cur, it.admin_status == 2));
      out += ",\"last_answer\":" + overview_nullable(it.poll.last_answer, 0) + ",\"error\":";
      json_append_string(&out, it.poll.error);
      out += ",";
    }
    overview_figures_text(&out, "in", it.in, it.speed);
    out += ",";
    overview_figures_text(&out, "out", it.out, it.speed);
    out += "}";
  }
  out += "]}";
  return out;
}
