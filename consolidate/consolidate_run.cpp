// Consolidation of one data table, chunk by chunk and id batch by id batch.
#include "consolidate/consolidate_run.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "common/diag.h"
#include "consolidate/run_plan.h"

namespace {

// The ids of `spans` whose oldest row is before `before`, in batches.
std::vector<std::vector<int32_t>> run_batches(const std::vector<IdSpan>& spans, int64_t before,
                                              int32_t batch_ids) {
  std::vector<std::vector<int32_t>> out;
  for (const IdSpan& s : spans) {
    // An id whose first row comes at or after `before` has nothing to read in this chunk. run_work
    // applies the same test, so both must change together.
    if (s.first_time >= before) continue;
    // Opens a batch for the first id and whenever the last one is full: 250 ids with batch_ids 100
    // give batches of 100, 100 and 50. With no id left the result is empty, not one empty batch.
    if (out.empty() || out.back().size() >= static_cast<size_t>(batch_ids)) out.emplace_back();
    out.back().push_back(s.id);
  }
  return out;
}

// Writes `steps` into the step table `qualified` when every sum fits its
// column; otherwise writes none and says which step and how to widen them.
int run_write(MYSQL* conn, const std::string& qualified, const std::vector<StepRecord>& steps,
              const StepSumLimits& limits) {
  // The check covers the whole batch before anything is stored, so one step that does not fit also
  // holds back the fitting steps of the other ids in `steps`.
  if (const StepRecord* over = first_step_over(steps, limits)) {
    progress_clear_line();
    fprintf(stderr,
            "kelpconsolidate: id %d step %lld: a sum (%s, %s) is more than the columns of %s "
            "hold; widen them: ALTER TABLE %s MODIFY `sum_counter` DECIMAL(39,0) NOT NULL, "
            "MODIFY `rated_counter` DECIMAL(39,0) NOT NULL\n",
            over->id, static_cast<long long>(over->step), step_sum_text(over->sum_counter).c_str(),
            step_sum_text(over->rated_counter).c_str(), qualified.c_str(), qualified.c_str());
    return -1;
  }
  return store_write_steps(conn, qualified, steps);
}

// The limits of the sums in the step tables of `table`, the smaller of each.
int run_limits(MYSQL* conn, const std::string& database, const std::string& table,
               StepSumLimits* out) {
  *out = StepSumLimits{kStepSumMax, kStepSumMax};
  // Both levels count, because day sums are merged from hour sums and go into a table of their
  // own. If the hour table holds DECIMAL(39,0) and the day table BIGINT UNSIGNED, the smaller
  // BIGINT UNSIGNED limit applies to both.
  for (const StepLevel& level : kStepLevels) {
    const std::string steps_database = database + kStepsDatabaseSuffix;
    std::vector<TableColumn> columns;
    if (store_table_columns(conn, steps_database, table + level.suffix, &columns) < 0) return -1;
    const StepSumLimits l = step_sum_limits(columns);
    out->sum_counter = std::min(out->sum_counter, l.sum_counter);
    out->rated_counter = std::min(out->rated_counter, l.rated_counter);
  }
  return 0;
}

// The chunks [start, to) falls into, and the ids worked on over all of them.
void run_work(const std::vector<IdSpan>& spans, int64_t start, int64_t to, int64_t chunk_days,
              uint64_t* chunks, uint64_t* work) {
  *chunks = 0;
  *work = 0;
  // Walks the same plan_chunk_end sequence as the loop of consolidate_table, so the totals shown
  // match the chunks really worked on. The walk ends only because each chunk end lies past its
  // start.
  for (int64_t at = start; at < to; at = plan_chunk_end(at, chunk_days, to)) {
    const int64_t end = plan_chunk_end(at, chunk_days, to);
    ++*chunks;
    // An id counts once for every chunk it is read in: over three chunks, an id with rows from the
    // start adds 3, one whose first row falls in the second chunk adds 2.
    for (const IdSpan& s : spans)
      if (s.first_time < end) ++*work;
  }
}

// The hour steps of one id batch in [start, end).
int run_hours(MYSQL* conn, const std::string& table, const std::string& hours,
              const std::vector<int32_t>& ids, int64_t start, int64_t end,
              const RunSettings& settings, int64_t counts_only_before, const StepSumLimits& limits,
              RunCounts* counts) {
  RawRows raw;
  const int64_t context = plan_context_seconds(settings.rules);
  // Reading starts `context` seconds before the chunk, so that the first step can take account of
  // the rows just before it. Those rows are included in counts->raw_rows as well.
  if (store_raw_rows(conn, table, ids, start - context, end, &raw) < 0) return -1;
  StoredSteps stored;
  if (store_steps(conn, hours, ids, start, end, &stored) < 0) return -1;
  std::vector<StepRecord> write;
  // Only ids that came back with raw rows are looked at; for the others the stored hour steps stay
  // as they are.
  for (const auto& [id, rows] : raw) {
    counts->raw_rows += rows.size();
    const std::vector<StepRecord> computed =
        steps_from_rows(id, rows, kHourSeconds, start, settings.rules);
    // Only the steps that differ from the stored ones are kept, so checking the same hours again
    // without new rows need not rewrite them.
    const std::vector<StepRecord> diff =
        plan_steps_to_write(computed, stored[id], counts_only_before);
    write.insert(write.end(), diff.begin(), diff.end());
  }
  if (run_write(conn, hours, write, limits) < 0) return -1;
  // Counted after the write has succeeded, so a failed batch adds no written steps, though its raw
  // rows are already counted.
  counts->steps_written[0] += write.size();
  return 0;
}

// The day steps of the days [from, to) of one id batch, merged from their
// stored hour steps.
int run_days(MYSQL* conn, const std::string& hours, const std::string& days,
             const std::vector<int32_t>& ids, int64_t from, int64_t to, const StepSumLimits& limits,
             RunCounts* counts) {
  StoredSteps hour_steps;
  StoredSteps day_steps;
  // The hour steps are read back from the table rather than taken from run_hours, because a day
  // may also hold hours stored by earlier chunks or runs. The hour steps of the batch must
  // therefore be written first.
  if (store_steps(conn, hours, ids, from, to, &hour_steps) < 0 ||
      store_steps(conn, days, ids, from, to, &day_steps) < 0)
    return -1;
  std::vector<StepRecord> write;
  for (const auto& [id, fine] : hour_steps) {
    // No step lies before INT64_MIN, so the limit for comparing counts only does not come into
    // play for day steps.
    const std::vector<StepRecord> diff =
        plan_steps_to_write(merge_steps(fine, kDaySeconds), day_steps[id], INT64_MIN);
    write.insert(write.end(), diff.begin(), diff.end());
  }
  if (run_write(conn, days, write, limits) < 0) return -1;
  counts->steps_written[1] += write.size();
  return 0;
}

// The hour and then the day steps of one id batch of the chunk [start, end).
int run_batch(MYSQL* conn, const std::string& table, const std::string& hours,
              const std::string& days, const std::vector<int32_t>& ids, int64_t start, int64_t end,
              const RunSettings& settings, const TableState& state, const StepSumLimits& limits,
              RunCounts* counts) {
  // `end` is exclusive, hence the - 1: with days of 86400 seconds, an end of 172800 gives a
  // day_end of 172800, while 172801 gives 259200. Without it a chunk ending at midnight would also
  // take in the next day.
  const int64_t day_end = step_floor(end - 1, kDaySeconds) + kDaySeconds;
  // The || keeps the order and stops at the first failure: no day steps are merged when the hour
  // steps could not be written. The days start at the floor of `start`, so a chunk starting at
  // 10:00 still merges its day from midnight.
  if (run_hours(conn, table, hours, ids, start, end, settings, plan_counts_only_before(state),
                limits, counts) < 0 ||
      run_days(conn, hours, days, ids, step_floor(start, kDaySeconds), day_end, limits, counts) < 0)
    return -1;
  return 0;
}

// The batches of one chunk on the workers' connections at once; counts and
// progress taken on here as each batch is done.
int run_chunk_workers(const std::string& table, const std::string& hours, const std::string& days,
                      const std::vector<std::vector<int32_t>>& batches, int64_t start, int64_t end,
                      const RunSettings& settings, const TableState& state,
                      const StepSumLimits& limits, RunCounts* counts) {
  // One slot per batch, sized before the workers start: each writes to its own counts without a
  // lock, and the addresses handed out stay valid.
  std::vector<RunCounts> each(batches.size());
  return settings.workers->run(
      batches.size(),
      [&](MYSQL* conn, size_t i) {
        return run_batch(conn, table, hours, days, batches[i], start, end, settings, state, limits,
                         &each[i]);
      },
      [&](size_t i) {
        // Added only when batch i is done, so counts->raw_rows, which the progress line uses,
        // holds finished batches only.
        counts->raw_rows += each[i].raw_rows;
        for (int level = 0; level < kStepLevelCount; ++level)
          counts->steps_written[level] += each[i].steps_written[level];
        progress_advance(settings.progress, batches[i].size(), counts->raw_rows);
      });
}

}  // namespace

int create_step_tables(MYSQL* conn, const std::string& database, const std::string& table) {
  for (const StepLevel& level : kStepLevels) {
    const std::string name = step_table_name(database, table, level.suffix);
    // An empty name is how step_table_name reports that the table name plus its suffix is too
    // long.
    if (name.empty()) {
      progress_clear_line();
      fprintf(stderr, "kelpconsolidate: table name too long for its steps: %s\n", table.c_str());
      return -1;
    }
    if (store_exec(conn, create_step_table_sql(name)) < 0) return -1;
  }
  return 0;
}

int check_data_table(MYSQL* conn, const std::string& database, const std::string& table) {
  std::vector<TableColumn> columns;
  if (store_table_columns(conn, database, table, &columns) < 0) return -1;
  const std::string mismatch = data_table_mismatch(columns);
  if (mismatch.empty()) return 0;
  progress_clear_line();
  // A missing table also counts as a mismatch, but gets its own message, since naming the expected
  // columns would not help there.
  if (columns.empty()) {
    fprintf(stderr, "kelpconsolidate: %s left alone: no such table in %s\n", table.c_str(),
            database.c_str());
    return 1;
  }
  fprintf(stderr,
          "kelpconsolidate: %s left alone: %s (a data table has `id` INT, `dtime` DATETIME and "
          "`counter` BIGINT UNSIGNED, as sql/schema.sql makes `traffic`)\n",
          table.c_str(), mismatch.c_str());
  return 1;
}

int consolidate_table(MYSQL* conn, const std::string& table, const RunSettings& settings,
                      RunCounts* counts) {
  // Must come before run_limits: the columns of a step table that does not exist would give limits
  // of 0, and any step with a sum above 0 would be refused.
  if (create_step_tables(conn, settings.database, table) < 0) return -1;
  const std::string hours = step_table_name(settings.database, table, kStepLevels[0].suffix);
  const std::string days = step_table_name(settings.database, table, kStepLevels[1].suffix);
  TableState state;
  std::vector<IdSpan> spans;
  StepSumLimits limits;
  const int64_t now = store_now(conn);
  if (now < 0 || run_limits(conn, settings.database, table, &limits) < 0 ||
      store_state(conn, settings.database, table, &state) < 0 || store_ids(conn, table, &spans) < 0)
    return -1;
  // A table without rows ends here with its state untouched.
  if (spans.empty()) return 0;
  int64_t first = spans[0].first_time;
  for (const IdSpan& s : spans) first = std::min(first, s.first_time);
  // Chunks are half-open, so the + 1 takes in rows stamped exactly `now`.
  const int64_t to = now + 1;
  int64_t start = plan_window_start(state, now, settings.lookback, first);
  diag(1, "%s: checking from %lld to %lld\n", table.c_str(), static_cast<long long>(start),
       static_cast<long long>(now));
  // With fewer ids than batch_ids, the chunk length is planned for the ids there are, as a
  // statement will not cover more than those.
  const int64_t batch = std::min<int64_t>(settings.batch_ids, static_cast<int64_t>(spans.size()));
  const int64_t chunk_days = plan_chunk_days(batch, settings.rules.interval);
  uint64_t chunks = 0, work = 0, chunk_no = 0;
  run_work(spans, start, to, chunk_days, &chunks, &work);
  progress_phase(settings.progress, "steps", work);
  while (start < to) {
    const int64_t end = plan_chunk_end(start, chunk_days, to);
    const int64_t day_end = step_floor(end - 1, kDaySeconds) + kDaySeconds;
    const std::vector<std::vector<int32_t>> batches = run_batches(spans, end, settings.batch_ids);
    uint64_t chunk_ids = 0;
    for (const std::vector<int32_t>& ids : batches) chunk_ids += ids.size();
    progress_chunk(settings.progress, ++chunk_no, chunks, chunk_ids);
    if (settings.workers != nullptr) {
      if (run_chunk_workers(table, hours, days, batches, start, end, settings, state, limits,
                            counts) < 0)
        return -1;
    } else {
      for (const std::vector<int32_t>& ids : batches) {
        if (run_hours(conn, table, hours, ids, start, end, settings, plan_counts_only_before(state),
                      limits, counts) < 0 ||
            run_days(conn, hours, days, ids, step_floor(start, kDaySeconds), day_end, limits,
                     counts) < 0)
          return -1;
        progress_advance(settings.progress, ids.size(), counts->raw_rows);
      }
    }
    // The last chunk ends at now + 1, which has not been checked yet: with now = 1000, `end` is
    // 1001 but checked_until becomes 1000.
    state.checked_until = std::min(end, now);
    // Written only after all batches of the chunk. Moved earlier, a failure in a later batch would
    // leave hours marked as checked whose steps were never stored.
    if (store_write_state(conn, settings.database, table, state) < 0) return -1;
    start = end;
  }
  return 0;
}
