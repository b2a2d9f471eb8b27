// Consolidated steps: the per-step figures of raw rows and their merge into
// coarser steps, with the plotter's rules for the rate of one row.
#include "consolidate/step_record.h"

#include <cmath>
#include <iterator>

namespace {

// The exact test first settles two zeros and equal infinities, whose difference would be NaN.
bool step_close(double a, double b) {
  if (a == b) return true;
  const double scale = std::fmax(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= scale * 1e-9;
}

// Adds one raw row to its step.
void step_add_row(StepRecord* s, const RawRow& row, int has_prev, int64_t elapsed,
                  const RateRules& rules) {
  // A count of 0 marks a fresh record, so the count must be raised after this test.
  if (s->nrows == 0) s->first_time = row.t;
  s->nrows++;
  s->sum_counter += row.counter;
  s->last_time = row.t;
  double rate = 0;
  // A row without a rate still counts in nrows and sum_counter, but leaves the rated figures and
  // the last rate as they were.
  if (!has_prev || !row_rate(row.counter, elapsed, rules, &rate)) return;
  s->rated++;
  s->rated_counter += row.counter;
  s->rated_seconds += static_cast<uint64_t>(elapsed);
  s->rate_sum += rate;
  if (rate > s->rate_max) s->rate_max = rate;
  s->has_last = true;
  s->rate_last = rate;
}

// Adds a finer step into the coarser one.
void step_add_step(StepRecord* s, const StepRecord& f) {
  if (s->nrows == 0) s->first_time = f.first_time;
  s->nrows += f.nrows;
  s->sum_counter += f.sum_counter;
  s->last_time = f.last_time;
  s->rated += f.rated;
  s->rated_counter += f.rated_counter;
  s->rated_seconds += f.rated_seconds;
  s->rate_sum += f.rate_sum;
  if (f.rate_max > s->rate_max) s->rate_max = f.rate_max;
  // A later fine step without any rate must not wipe the newest rate found before it.
  if (f.has_last) {
    s->has_last = true;
    s->rate_last = f.rate_last;
  }
}

}  // namespace

// Division truncates toward zero, so negative times need the correction: for t = -1 and length
// 3600 the quotient 0 becomes -1 and the result is -3600.
int64_t step_floor(int64_t t, int64_t length) {
  int64_t q = t / length;
  if (t % length < 0) q--;
  return q * length;
}

int row_rate(uint64_t counter, int64_t elapsed, const RateRules& rules, double* rate) {
  // The comparisons in single precision, exactly as the plotter makes them.
  const float interval = static_cast<float>(rules.interval);
  const float fel = static_cast<float>(elapsed);
  // Both limits are inclusive: with interval 300 and a high slop of 2, a row after 600 seconds has
  // a rate and one after 601 has none.
  if (fel > rules.high_slop * interval) return 0;
  if (interval * rules.low_slop > fel) return 0;
  // A low slop of 0 lets an elapsed time of 0 through the test above, and the division below would
  // then divide by zero.
  if (elapsed == 0) return 0;
  *rate = static_cast<double>(counter) / static_cast<double>(elapsed);
  return 1;
}

std::vector<StepRecord> steps_from_rows(int32_t id, const std::vector<RawRow>& rows, int64_t length,
                                        int64_t from, const RateRules& rules) {
  std::vector<StepRecord> out;
  int has_prev = 0;
  int64_t prev = 0;
  for (const RawRow& row : rows) {
    if (row.t >= from) {
      const int64_t step = step_floor(row.t, length);
      if (out.empty() || out.back().step != step) {
        out.push_back(StepRecord{});
        out.back().id = id;
        out.back().step = step;
      }
      // For the very first row the difference is taken from 0 and means nothing; has_prev keeps
      // step_add_row from using it.
      step_add_row(&out.back(), row, has_prev, row.t - prev, rules);
    }
    // Updated for rows before `from` as well and carried across step boundaries, so the first row
    // of a step is rated against the last row before that step.
    has_prev = 1;
    prev = row.t;
  }
  return out;
}

// Only the newest coarse step is open for adding, so unsorted input would yield the same step
// twice. Hours 0, 3600 and 86400 merged by day give two records, 0 and 86400.
std::vector<StepRecord> merge_steps(const std::vector<StepRecord>& fine, int64_t length) {
  std::vector<StepRecord> out;
  for (const StepRecord& f : fine) {
    const int64_t step = step_floor(f.step, length);
    if (out.empty() || out.back().step != step) {
      out.push_back(StepRecord{});
      out.back().id = f.id;
      out.back().step = step;
    }
    step_add_step(&out.back(), f);
  }
  return out;
}

// Integers and sums must match exactly; only the floating-point rates get a tolerance. The last
// rate is compared only when both records have one.
bool step_equal(const StepRecord& a, const StepRecord& b) {
  return a.id == b.id && a.step == b.step && a.nrows == b.nrows && a.sum_counter == b.sum_counter &&
         a.first_time == b.first_time && a.last_time == b.last_time && a.rated == b.rated &&
         a.rated_counter == b.rated_counter && a.rated_seconds == b.rated_seconds &&
         step_close(a.rate_sum, b.rate_sum) && step_close(a.rate_max, b.rate_max) &&
         a.has_last == b.has_last && (!a.has_last || step_close(a.rate_last, b.rate_last));
}

// Weights by time: 600 in 300 seconds and 300 in 600 seconds give 900 / 900 = 1, where the mean of
// the two rates would be 1.25.
double step_rate(const StepRecord& s, int* has_rate) {
  *has_rate = s.rated_seconds > 0;
  if (!*has_rate) return 0;
  return static_cast<double>(s.rated_counter) / static_cast<double>(s.rated_seconds);
}
