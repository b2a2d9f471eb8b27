// Aggregation: the walk over a table's series column by column (sum_series),
// the legend figures of the sum, and the sum list that replaces the first series.
#include "plotter/aggregate.h"

#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/diag.h"

namespace {

// Where one series stands in the walk: its next sample, the samples it has in
// the column being summed, and its latest sample before that column.
struct SeriesCursor {
  const DataPoint* next;
  std::vector<const DataPoint*> column;
  const DataPoint* before;
};

// The leftmost column any cursor still has a sample at; 0 when none has one.
int aggregate_next_column(const std::vector<SeriesCursor>& cursors, int32_t* column) {
  int found = 0;
  for (const SeriesCursor& c : cursors) {
    if (c.next == nullptr) continue;
    if (!found || c.next->x < *column) *column = c.next->x;
    found = 1;
  }
  return found;
}

// Takes every cursor's run of samples at `column`; returns the longest run.
size_t aggregate_take_column(std::vector<SeriesCursor>* cursors, int32_t column) {
  size_t longest = 0;
  for (SeriesCursor& c : *cursors) {
    c.column.clear();
    while (c.next != nullptr && c.next->x == column) {
      c.column.push_back(c.next);
      c.next = c.next->next;
    }
    if (c.column.size() > longest) longest = c.column.size();
  }
  return longest;
}

// The k-th sum sample of the column the cursors hold.
SumSample aggregate_sample(const std::vector<SeriesCursor>& cursors, int32_t column, size_t k,
                           float max_age) {
  SumSample s{column, 0, 0.0f, 0};
  bool timed = false;
  for (const SeriesCursor& c : cursors) {
    if (c.column.size() <= k) continue;
    const DataPoint* p = c.column[k];
    if (!timed || p->timestamp > s.timestamp) s.timestamp = p->timestamp;
    timed = true;
    s.counter += p->counter;
  }
  for (const SeriesCursor& c : cursors) {
    if (c.column.size() > k) {
      s.rate += c.column[k]->rate;
    } else if (!c.column.empty()) {
      s.rate += c.column.back()->rate;
    } else if (c.before != nullptr &&
               static_cast<float>(s.timestamp - c.before->timestamp) <= max_age) {
      s.rate += c.before->rate;
    }
  }
  return s;
}

}  // namespace

std::vector<SumSample> sum_series(const DataPoint* const* series, int nseries, float max_age) {
  std::vector<SeriesCursor> cursors;
  for (int i = 0; i < nseries; i++) cursors.push_back({series[i], {}, nullptr});
  std::vector<SumSample> sums;
  int32_t column = 0;
  while (aggregate_next_column(cursors, &column)) {
    const size_t longest = aggregate_take_column(&cursors, column);
    for (size_t k = 0; k < longest; k++)
      sums.push_back(aggregate_sample(cursors, column, k, max_age));
    for (SeriesCursor& c : cursors)
      if (!c.column.empty()) c.before = c.column.back();
  }
  return sums;
}

SeriesStats sum_stats(const std::vector<SumSample>& sums, const SeriesStats* stats, int nseries) {
  SeriesStats out{};
  for (int i = 0; i < nseries; i++) {
    out.total += stats[i].total;
    out.avg = stats[i].avg + out.avg;
  }
  for (const SumSample& s : sums)
    if (s.rate > out.max) out.max = s.rate;
  if (!sums.empty()) out.cur = sums.back().rate;
  return out;
}

void dataAggr(DataPoint** series, SeriesStats* stats, int nseries, PlotTotals* totals) {
  diag(2, "Aggregate (%s).\n", "dataAggr");
  const float max_age = config.HighSkewSlop * static_cast<float>(config.Interval);
  const std::vector<SumSample> sums = sum_series(series, nseries, max_age);
  stats[0] = sum_stats(sums, stats, nseries);
  DataPoint* head = nullptr;
  DataPoint* tail = nullptr;
  for (const SumSample& s : sums) {
    DataPoint* p = datapoint_alloc();
    if (p == nullptr) {
      fprintf(diag_stream, "  Fatal malloc error in dataAggr.\n");
      fflush(diag_stream);
      exit(-1);
    }
    *p = DataPoint{s.counter, s.timestamp, s.rate, s.x, 0, nullptr};
    if (tail != nullptr)
      tail->next = p;
    else
      head = p;
    tail = p;
    if (s.rate > totals->ymax) totals->ymax = s.rate;
  }
  series[0] = head;
}
