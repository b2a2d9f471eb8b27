// Percentile line: merge sort by rate, percentile pick, the red line.
#include "plotter/percentile.h"

#include <cstdint>

#include "common/diag.h"
#include "plotter/plot_area.h"

namespace {

// Appends `e` behind `*tail` (or as the head).
void percentile_append(DataPoint* e, DataPoint** head, DataPoint** tail) {
  if (*tail != nullptr)
    (*tail)->next = e;
  else
    *head = e;
  *tail = e;
}

// Merges the run at p (psize samples) with the run at q (at most qsize
// samples) behind *tail; returns the sample after the second run.
DataPoint* percentile_merge(DataPoint* p, int psize, DataPoint* q, int qsize, DataPoint** head,
                            DataPoint** tail) {
  while (psize > 0 || (qsize > 0 && q != nullptr)) {
    DataPoint* e;
    if (psize == 0) {
      e = q;
      q = q->next;
      qsize--;
    } else if (qsize == 0 || q == nullptr || q->rate - p->rate <= 0.0f) {
      e = p;
      p = p->next;
      psize--;
    } else {
      e = q;
      q = q->next;
      qsize--;
    }
    percentile_append(e, head, tail);
  }
  return q;
}

}  // namespace

DataPoint* sort_by_rate(DataPoint* list) {
  if (list == nullptr) return nullptr;
  for (int insize = 1;; insize *= 2) {
    DataPoint* p = list;
    DataPoint* tail = nullptr;
    list = nullptr;
    int merges = 0;
    while (p != nullptr) {
      merges++;
      DataPoint* q = p;
      int psize = 0;
      for (int i = 0; i < insize && q != nullptr; i++) {
        psize++;
        q = q->next;
      }
      p = percentile_merge(p, psize, q, insize, &list, &tail);
    }
    tail->next = nullptr;
    if (merges <= 1) return list;
  }
}

DataPoint* percentile_point(DataPoint* sorted, int percentile) {
  if (sorted == nullptr) return nullptr;
  int count = 0;
  for (const DataPoint* p = sorted; p != nullptr; p = p->next) count++;
  const float share = static_cast<float>(percentile) / -100.0f + 1.0f;
  const float position = static_cast<float>(count) * share;
  int steps = 0;
  if (position >= static_cast<float>(count))
    steps = count - 1;
  else if (position > 0.0f)
    steps = static_cast<int>(position);
  DataPoint* pick = sorted;
  for (int i = 0; i < steps && pick->next != nullptr; i++) pick = pick->next;
  return pick;
}

void plot_Nth(gdImagePtr im, const PlotGeometry& geo, const DataPoint* sample) {
  const int red = gdImageColorAllocate(im, 255, 0, 0);
  diag(2, "Plotting Nth Percentile (%s).\n", "plot_Nth");
  // A sample can sit at -2^31: the height is clamped like every coordinate.
  const int h = clamp_coord(int64_t{geo.height} - geo.borderb - sample->y);
  gdImageLine(im, kLeftBand, h, geo.xplot + kLeftBand, h, red);
}
