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
    if (s.first_time >= before) continue;
    if (out.empty() || out.back().size() >= static_cast<size_t>(batch_ids)) out.emplace_back();
    out.back().push_back(s.id);
  }
  return out;
}

// The hour steps of one id batch in [start, end).
int run_hours(MYSQL* conn, const std::string& table, const std::string& hours,
              const std::vector<int32_t>& ids, int64_t start, int64_t end,
              const RunSettings& settings, int64_t counts_only_before, RunCounts* counts) {
  RawRows raw;
  const int64_t context = plan_context_seconds(settings.rules);
  if (store_raw_rows(conn, table, ids, start - context, end, &raw) < 0) return -1;
  StoredSteps stored;
  if (store_steps(conn, hours, ids, start, end, &stored) < 0) return -1;
  std::vector<StepRecord> write;
  for (const auto& [id, rows] : raw) {
    counts->raw_rows += rows.size();
    const std::vector<StepRecord> computed =
        steps_from_rows(id, rows, kHourSeconds, start, settings.rules);
    const std::vector<StepRecord> diff = plan_steps_to_write(computed, stored[id], counts_only_before);
    write.insert(write.end(), diff.begin(), diff.end());
  }
  counts->steps_written[0] += write.size();
  return store_write_steps(conn, hours, write);
}

// The day steps of the days [from, to) of one id batch, merged from their
// stored hour steps.
int run_days(MYSQL* conn, const std::string& hours, const std::string& days,
             const std::vector<int32_t>& ids, int64_t from, int64_t to, RunCounts* counts) {
  StoredSteps hour_steps;
  StoredSteps day_steps;
  if (store_steps(conn, hours, ids, from, to, &hour_steps) < 0 ||
      store_steps(conn, days, ids, from, to, &day_steps) < 0)
    return -1;
  std::vector<StepRecord> write;
  for (const auto& [id, fine] : hour_steps) {
    const std::vector<StepRecord> diff =
        plan_steps_to_write(merge_steps(fine, kDaySeconds), day_steps[id], INT64_MIN);
    write.insert(write.end(), diff.begin(), diff.end());
  }
  counts->steps_written[1] += write.size();
  return store_write_steps(conn, days, write);
}

}  // namespace

int create_step_tables(MYSQL* conn, const std::string& database, const std::string& table) {
  for (const StepLevel& level : kStepLevels) {
    const std::string name = step_table_name(database, table, level.suffix);
    if (name.empty()) {
      fprintf(stderr, "kelpconsolidate: table name too long for its steps: %s\n", table.c_str());
      return -1;
    }
    if (store_exec(conn, create_step_table_sql(name)) < 0) return -1;
  }
  return 0;
}

int consolidate_table(MYSQL* conn, const std::string& table, const RunSettings& settings,
                      RunCounts* counts) {
  if (create_step_tables(conn, settings.database, table) < 0) return -1;
  const std::string hours = step_table_name(settings.database, table, kStepLevels[0].suffix);
  const std::string days = step_table_name(settings.database, table, kStepLevels[1].suffix);
  TableState state;
  std::vector<IdSpan> spans;
  const int64_t now = store_now(conn);
  if (now < 0 || store_state(conn, settings.database, table, &state) < 0 ||
      store_ids(conn, table, &spans) < 0)
    return -1;
  if (spans.empty()) return 0;
  int64_t first = spans[0].first_time;
  for (const IdSpan& s : spans) first = std::min(first, s.first_time);
  const int64_t to = now + 1;
  int64_t start = plan_window_start(state, now, settings.lookback, first);
  diag(1, "%s: checking from %lld to %lld\n", table.c_str(), static_cast<long long>(start),
       static_cast<long long>(now));
  const int64_t batch =
      std::min<int64_t>(settings.batch_ids, static_cast<int64_t>(spans.size()));
  const int64_t chunk_days = plan_chunk_days(batch, settings.rules.interval);
  while (start < to) {
    const int64_t end = plan_chunk_end(start, chunk_days, to);
    const int64_t day_end = step_floor(end - 1, kDaySeconds) + kDaySeconds;
    for (const std::vector<int32_t>& ids : run_batches(spans, end, settings.batch_ids)) {
      if (run_hours(conn, table, hours, ids, start, end, settings,
                    plan_counts_only_before(state), counts) < 0 ||
          run_days(conn, hours, days, ids, step_floor(start, kDaySeconds), day_end, counts) < 0)
        return -1;
    }
    state.checked_until = std::min(end, now);
    if (store_write_state(conn, settings.database, table, state) < 0) return -1;
    start = end;
  }
  return 0;
}
