// Retention of one data table, day by day and id by id, coarsest checks first.
#include "consolidate/retention.h"

#include <climits>
#include <vector>

#include "common/diag.h"
#include "consolidate/run_plan.h"

namespace {

// Removes the raw rows of one id's day when its hour steps hold them.
// Returns the rows removed, 0 when the day is kept, -1 on error.
int64_t retention_raw_day(MYSQL* conn, const std::string& table, const std::string& hours,
                          int32_t id, int64_t day) {
  // These hours carry only id, step, row count and sum, grouped by the server from the raw rows
  // the table holds now. They are the side that plan_day_consolidated compares with the stored
  // hour steps.
  std::vector<StepRecord> raw_hours;
  StoredSteps stored;
  if (store_raw_hours(conn, table, id, day, &raw_hours) < 0 ||
      store_steps(conn, hours, {id}, day, day + kDaySeconds, &stored) < 0)
    return -1;
  // Days between an id's first row and the cutoff may have no rows; they end here without a
  // transaction.
  if (raw_hours.empty()) return 0;
  // When no hour steps were read, stored[id] is an empty list, the sizes differ and the day is
  // kept.
  if (!plan_day_consolidated(raw_hours, stored[id])) {
    diag(1, "%s: id %d day %lld not consolidated, raw rows kept\n", table.c_str(), id,
         static_cast<long long>(day));
    return 0;
  }
  // The count from the check goes along as the expected number, so a row that arrives between the
  // check and the DELETE makes the transaction roll back.
  return store_delete_raw_day(conn, table, id, day, plan_day_rows(raw_hours));
}

// Walks each id from the day of its oldest raw row up to the cutoff, one transaction per day that
// passes the check. The first error ends the walk, and days already removed stay counted.
int retention_raw(MYSQL* conn, const std::string& table, const RunSettings& settings,
                  int64_t cutoff, RunCounts* counts) {
  const std::string hours = step_table_name(settings.database, table, kStepLevels[0].suffix);
  std::vector<IdSpan> spans;
  if (store_ids(conn, table, &spans) < 0) return -1;
  progress_phase(settings.progress, "old raw rows", spans.size());
  for (const IdSpan& s : spans) {
    // The start is floored and the cutoff is a day boundary, so only whole days are tried: a first
    // row at 90000 starts the walk at day 86400.
    for (int64_t day = step_floor(s.first_time, kDaySeconds); day < cutoff; day += kDaySeconds) {
      const int64_t removed = retention_raw_day(conn, table, hours, s.id, day);
      if (removed < 0) return -1;
      counts->raw_removed += static_cast<uint64_t>(removed);
    }
    // The unit of progress here is the id; raw_rows is passed on unchanged because retention does
    // not count the rows it checks as read.
    progress_advance(settings.progress, 1, counts->raw_rows);
  }
  return 0;
}

// Removes the hour steps of one id's day when its day step equals their merge.
int64_t retention_hour_day(MYSQL* conn, const std::string& hours, const std::string& days,
                           int32_t id, int64_t day) {
  StoredSteps fine;
  StoredSteps coarse;
  if (store_steps(conn, hours, {id}, day, day + kDaySeconds, &fine) < 0 ||
      store_steps(conn, days, {id}, day, day + kDaySeconds, &coarse) < 0)
    return -1;
  // Nothing to remove, and merged[0] below needs at least one hour step to exist.
  if (fine[id].empty()) return 0;
  // All the hour steps read lie in one day, so the merge gives exactly one record.
  const std::vector<StepRecord> merged = merge_steps(fine[id], kDaySeconds);
  // The size test comes first because coarse[id][0] exists only when a day step was read.
  if (coarse[id].size() != 1 || !step_equal(merged[0], coarse[id][0])) {
    diag(1, "hour steps of id %d day %lld kept: no matching day step\n", id,
         static_cast<long long>(day));
    return 0;
  }
  return store_delete_steps(conn, hours, id, day, day + kDaySeconds);
}

int retention_hours(MYSQL* conn, const std::string& table, const RunSettings& settings,
                    int64_t cutoff, RunCounts* counts) {
  const std::string hours = step_table_name(settings.database, table, kStepLevels[0].suffix);
  const std::string days = step_table_name(settings.database, table, kStepLevels[1].suffix);
  std::vector<IdSpan> spans;
  if (store_step_ids(conn, hours, &spans) < 0) return -1;
  progress_phase(settings.progress, "old hour steps", spans.size());
  for (const IdSpan& s : spans) {
    for (int64_t day = step_floor(s.first_time, kDaySeconds); day < cutoff; day += kDaySeconds) {
      const int64_t removed = retention_hour_day(conn, hours, days, s.id, day);
      if (removed < 0) return -1;
      counts->steps_removed[0] += static_cast<uint64_t>(removed);
    }
    progress_advance(settings.progress, 1, counts->raw_rows);
  }
  return 0;
}

// Day steps have no coarser level to be checked against, so age alone decides and one DELETE per
// id covers the whole span from its first step to the cutoff.
int retention_days(MYSQL* conn, const std::string& table, const RunSettings& settings,
                   int64_t cutoff, RunCounts* counts) {
  const std::string days = step_table_name(settings.database, table, kStepLevels[1].suffix);
  std::vector<IdSpan> spans;
  if (store_step_ids(conn, days, &spans) < 0) return -1;
  progress_phase(settings.progress, "old day steps", spans.size());
  for (const IdSpan& s : spans) {
    // Advanced before the age test so that skipped ids count too and the phase reaches its total.
    progress_advance(settings.progress, 1, counts->raw_rows);
    if (s.first_time >= cutoff) continue;
    const int64_t removed = store_delete_steps(conn, days, s.id, s.first_time, cutoff);
    if (removed < 0) return -1;
    counts->steps_removed[1] += static_cast<uint64_t>(removed);
  }
  return 0;
}

}  // namespace

// Goes from fine to coarse. Raw rows must go before hour steps, since a raw day whose hour steps
// are gone fails its check and stays; hour steps need their day steps in the same way.
int retain_table(MYSQL* conn, const std::string& table, const RunSettings& settings,
                 const RetentionAges& ages, RunCounts* counts) {
  if (ages.raw_days == 0 && ages.hour_days == 0 && ages.day_days == 0) return 0;
  TableState state;
  const int64_t now = store_now(conn);
  if (now < 0 || store_state(conn, settings.database, table, &state) < 0) return -1;
  const int64_t context = plan_context_seconds(settings.rules);
  // For a table without a state row checked_until is 0, which puts this cutoff before 1970, so its
  // raw rows stay.
  const int64_t raw_cutoff = plan_raw_cutoff(now, ages.raw_days, state, settings.lookback, context);
  if (raw_cutoff != INT64_MIN) {
    // Recorded first: a run that re-checks these days later rewrites their
    // steps only where rows changed (their first rows may have lost the row
    // before them).
    if (raw_cutoff > state.raw_removed_until) {
      state.raw_removed_until = raw_cutoff;
      if (store_write_state(conn, settings.database, table, state) < 0) return -1;
    }
    if (retention_raw(conn, table, settings, raw_cutoff, counts) < 0) return -1;
  }
  const int64_t hour_cutoff = plan_step_cutoff(now, ages.hour_days);
  if (hour_cutoff != INT64_MIN && retention_hours(conn, table, settings, hour_cutoff, counts) < 0)
    return -1;
  const int64_t day_cutoff = plan_step_cutoff(now, ages.day_days);
  if (day_cutoff != INT64_MIN && retention_days(conn, table, settings, day_cutoff, counts) < 0)
    return -1;
  return 0;
}
