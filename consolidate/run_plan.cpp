// Run plan of kelpconsolidate: windows, chunks, cut-off ages and the choice of
// the steps to write, apart from the statements that carry them out.
#include "consolidate/run_plan.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Resumes from the last checked time, or from now if that time lies ahead of the clock. With
// checked_until 7300 and a lookback of 3600 the window starts at 3600, unless the oldest row's
// hour is later.
int64_t plan_window_start(const TableState& state, int64_t now, int64_t lookback,
                          int64_t first_raw) {
  const int64_t oldest = step_floor(first_raw, kHourSeconds);
  int64_t from = oldest;
  if (state.checked_until > 0)
    from = step_floor(std::min(state.checked_until, now), kHourSeconds) - lookback;
  return std::max(from, oldest);
}

// After a statement of 64 entries, 4 ids (16 entries each) give a next limit of 128, while 3 ids
// give 16.
int64_t plan_id_scan_limit(int64_t limit, int64_t ids) {
  if (ids >= 1 && limit <= kIdScanRowsPerId * ids) return std::min(2 * limit, kIdScanMaxRows);
  return std::max<int64_t>(1, limit / 4);
}

// With an interval of 300 an id has 288 rows a day: 10 ids give 100000 / 2880 = 34 days, 1000 ids
// give 0, raised to 1. An interval above a day makes per_day 0, hence the second guard against
// dividing by zero.
int64_t plan_chunk_days(int64_t ids, uint32_t interval) {
  const int64_t per_day =
      std::max<int64_t>(1, ids) * (kDaySeconds / std::max<uint32_t>(1, interval));
  return std::clamp<int64_t>(kChunkRows / std::max<int64_t>(1, per_day), 1, 366);
}

// A start of 100000 with 2 days ends at 86400 + 172800 = 259200, so later chunks begin on day
// boundaries.
int64_t plan_chunk_end(int64_t start, int64_t days, int64_t to) {
  return std::min(step_floor(start, kDaySeconds) + days * kDaySeconds, to);
}

int64_t plan_context_seconds(const RateRules& rules) {
  const double s = std::ceil(static_cast<double>(rules.high_slop) * rules.interval);
  // Written as a negation so that NaN is caught along with negative values.
  if (!(s >= 0)) return 1;
  return static_cast<int64_t>(std::min(s, 366.0 * kDaySeconds)) + 1;
}

// With checked_until 864000, lookback 86400 and context 601, the next window reaches back to
// 776999. Its day starts at 691200, and one more day of margin gives 604800.
int64_t plan_raw_cutoff(int64_t now, int32_t days, const TableState& state, int64_t lookback,
                        int64_t context) {
  if (days <= 0) return INT64_MIN;
  const int64_t by_age = step_floor(now - int64_t{days} * kDaySeconds, kDaySeconds);
  const int64_t next_window = step_floor(state.checked_until, kHourSeconds) - lookback - context;
  const int64_t by_check = step_floor(next_window, kDaySeconds) - kDaySeconds;
  return std::min(by_age, by_check);
}

int64_t plan_step_cutoff(int64_t now, int32_t days) {
  if (days <= 0) return INT64_MIN;
  return step_floor(now - int64_t{days} * kDaySeconds, kDaySeconds);
}

// Walks both lists once, which works only because both ascend. Stored steps without a computed
// counterpart are passed over, not removed.
std::vector<StepRecord> plan_steps_to_write(const std::vector<StepRecord>& computed,
                                            const std::vector<StepRecord>& stored,
                                            int64_t counts_only_before) {
  std::vector<StepRecord> out;
  size_t j = 0;
  for (const StepRecord& c : computed) {
    while (j < stored.size() && stored[j].step < c.step) j++;
    if (j < stored.size() && stored[j].step == c.step) {
      const StepRecord& s = stored[j];
      if (c.step < counts_only_before ? s.nrows == c.nrows && s.sum_counter == c.sum_counter
                                      : step_equal(s, c))
        continue;
    }
    out.push_back(c);
  }
  return out;
}

// Without any removal the bound is INT64_MIN, which no step lies before, so every step is compared
// in full.
int64_t plan_counts_only_before(const TableState& state) {
  return state.raw_removed_until > 0 ? state.raw_removed_until + kDaySeconds : INT64_MIN;
}

// Compares by position, so an hour present on one side only shows up as a different size or a
// different step.
bool plan_day_consolidated(const std::vector<StepRecord>& raw_hours,
                           const std::vector<StepRecord>& stored_hours) {
  if (raw_hours.empty() || raw_hours.size() != stored_hours.size()) return false;
  for (size_t i = 0; i < raw_hours.size(); i++) {
    const StepRecord& r = raw_hours[i];
    const StepRecord& s = stored_hours[i];
    if (r.step != s.step || r.nrows != s.nrows || r.sum_counter != s.sum_counter) return false;
  }
  return true;
}

uint64_t plan_day_rows(const std::vector<StepRecord>& hours) {
  uint64_t n = 0;
  for (const StepRecord& h : hours) n += h.nrows;
  return n;
}
