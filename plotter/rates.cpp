// Rates and totals, in the single-precision and integer arithmetic the legend
// figures are defined by.
#include "plotter/rates.h"

#include <cmath>

#include "common/config.h"
#include "common/diag.h"

namespace {

// counter x factor as a 64-bit product that wraps instead of overflowing.
int64_t rates_product(int64_t counter, int32_t factor) {
  return static_cast<int64_t>(static_cast<uint64_t>(counter) *
                              static_cast<uint64_t>(static_cast<int64_t>(factor)));
}

// A float truncated to an unsigned 64-bit total. Negative values wrap as their
// signed truncation does; values beyond the range saturate; NaN gives 0.
uint64_t rates_to_total(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 18446744073709551616.0f) return UINT64_MAX;
  if (f >= 9223372036854775808.0f) return static_cast<uint64_t>(f);
  if (f < -9223372036854775808.0f) return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(f));
}

}  // namespace

void calculate_total(DataPoint* list, SeriesStats* stats, int32_t factor) {
  diag(2, "Calc total (%s).\n", "calculate_total");
  *stats = SeriesStats{};
  uint64_t n = 0;
  for (DataPoint* p = list; p != nullptr; p = p->next) {
    diag(3, "  [TS: %ld][Counter: %lld][Factor: %d]\n", static_cast<long>(p->timestamp),
         static_cast<long long>(p->counter), factor);
    float value = static_cast<float>(rates_product(p->counter, factor));
    stats->total = rates_to_total(static_cast<float>(stats->total) + value);
    stats->cur = value;
    if (value > stats->max) stats->max = value;
    p->rate = value;
    n++;
  }
  if (n > 0) stats->avg = static_cast<float>(stats->total / n);
}

void calculate_rate(DataPoint* list, SeriesStats* stats, int32_t factor) {
  diag(2, "Calc rate (%s).\n", "calculate_rate");
  *stats = SeriesStats{};
  if (list == nullptr) return;
  const float ffactor = static_cast<float>(factor);
  const float interval = static_cast<float>(config.Interval);
  int32_t prev = 0;
  float rate = 0;
  int32_t n = 0;
  for (DataPoint* p = list; p != nullptr; p = p->next) {
    stats->total += static_cast<uint64_t>(p->counter);
    const int32_t t = static_cast<int32_t>(p->timestamp);
    if (prev != 0) {
      const int32_t elapsed =
          static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(prev));
      const float fel = static_cast<float>(elapsed);
      int skewed = 0;
      if (fel > config.HighSkewSlop * interval) {
        diag(1, "***Poll skew [elapsed secs=%d] [interval = %d] [slop = %2.2f]\n", elapsed,
             static_cast<int>(config.Interval), config.HighSkewSlop);
        skewed = 1;
      }
      if (interval * config.LowSkewSlop > fel) {
        diag(1, "***Poll skew [elapsed secs=%d] [interval = %d] [slop = %2.2f]\n", elapsed,
             static_cast<int>(config.Interval), config.LowSkewSlop);
        skewed = 1;
      }
      // No time between two samples gives no rate: the previous one is kept.
      if (!skewed && fel != 0.0f) rate = static_cast<float>(p->counter) * ffactor / fel;
      diag(3, "  [row0=%lld][row1=%d][elapsed secs=%d][rate=%2.3f bps]\n",
           static_cast<long long>(p->counter), t, elapsed, rate);
      if (rate < 0) diag(1, "  ***Err: Negative rate!\n");
      n++;
      stats->avg += rate;
      if (rate > stats->max) stats->max = rate;
    }
    p->rate = rate;
    prev = t;
  }
  stats->cur = rate;
  if (n > 0) stats->avg = stats->avg / static_cast<float>(n);
  if (n >= 2) list->rate = list->next->rate;
}
