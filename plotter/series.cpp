// Series drawing: line, filled area or impulses, zero runs, skip rule, extension to now.
#include "plotter/series.h"

#include <climits>
#include <ctime>

#include "common/diag.h"
#include "plotter/plot_area.h"

namespace {

int64_t series_clock() { return static_cast<int64_t>(time(nullptr)); }

// Image coordinates of a pixel offset (x right of the left edge, y above the baseline).
int series_image_x(int64_t x) { return clamp_coord(x + kLeftBand); }
// Image rows count downwards, so the offset is subtracted from the baseline: height 200, borderb
// 40 and y 10 give row 150. The sum is taken in 64 bits and clamped afterwards, so large offsets
// cannot overflow.
int series_image_y(const PlotGeometry& geo, int64_t y) {
  return clamp_coord(static_cast<int64_t>(geo.height) - geo.borderb - y);
}

void series_draw_segment(const LineSegment& seg, gdImagePtr im, const PlotGeometry& geo, int color,
                         int filled) {
  const int x1 = series_image_x(seg.x1), y1 = series_image_y(geo, seg.y1);
  const int x2 = series_image_x(seg.x2), y2 = series_image_y(geo, seg.y2);
  const int base = series_image_y(geo, 0);
  // An impulse uses only the segment's end point, as a vertical from the baseline at x2. Returning
  // here is what makes impulses win over `filled`.
  if (geo.impulses) {
    gdImageLine(im, x2, base, x2, y2, color);
    return;
  }
  diag(3, "  Plotting from (%d,%d) to (%d,%d) ", x1, y1, x2, y2);
  diag(3, "[entry->x/y = %d/%d] [lastx/y = %d/%d]\n", seg.x2, seg.y2, seg.x1, seg.y1);
  if (filled) {
    // The corners run up from the baseline, along the line and down again, so neighbouring
    // segments share an edge and the area has no gaps.
    gdPoint corners[4] = {{x1, base}, {x1, y1}, {x2, y2}, {x2, base}};
    gdImageFilledPolygon(im, corners, 4, color);
  } else {
    gdImageLine(im, x1, y1, x2, y2, color);
  }
}

void series_extend(int lastx, int lasty, gdImagePtr im, const PlotGeometry& geo, int color,
                   int64_t now) {
  int pixel = 0;
  if (extension_pixel(geo, now, &pixel)) {
    diag(2, "Extending plot to current time %ld (x-pixel %d)\n", static_cast<long>(now), pixel);
    // The last value is carried on as a level line, so both ends share one y. This is a plain line
    // even for filled and impulse plots.
    const int y = clamp_coord(static_cast<int64_t>(geo.height) - (int64_t{lasty} + geo.borderb));
    gdImageLine(im, series_image_x(lastx), y, series_image_x(pixel), y, color);
  } else {
    diag(2, "Current time %ld (x-pixel %d) extends past plot end.\n", static_cast<long>(now),
         pixel);
  }
}

}  // namespace

int64_t (*series_now)() = series_clock;

int plot_skip(int64_t datapoints, int xplot) {
  const int32_t rows = static_cast<int32_t>(static_cast<uint32_t>(datapoints));
  // Rounding up by hand: 1000 rows on 400 pixels give 2 with remainder 200, hence 3; 800 rows give
  // exactly 2.
  int skip = rows / xplot;
  if (rows % xplot != 0) skip++;
  return skip;
}

int extension_pixel(const PlotGeometry& geo, int64_t now, int* pixel) {
  const float pixels_per_sec = static_cast<float>(geo.xplot) / static_cast<float>(geo.xmax);
  // The difference wraps like the machine's 64-bit subtraction instead of overflowing.
  const int64_t elapsed =
      static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(geo.timeoffset));
  const float offset = pixels_per_sec * static_cast<float>(elapsed);
  // The later cast truncates, so adding 0.5 rounds to the nearest pixel. With xplot 400 and xmax
  // 2000 a second is 0.2 pixels, and 1003 seconds give 200.6, then 201.1, hence pixel 201.
  const double rounded = static_cast<double>(offset) + 0.5;
  // Converting a double outside the int range is undefined, so the range is tested first. The
  // negated form also catches NaN, which arises when xmax and the elapsed time are both 0.
  if (!(rounded > static_cast<double>(INT_MIN) - 1.0 &&
        rounded < static_cast<double>(INT_MAX) + 1.0)) {
    *pixel = INT_MIN;
    return 0;
  }
  *pixel = static_cast<int>(rounded);
  // A current time before the origin is past the plot even where it rounds to pixel 0.
  if (elapsed < 0) return 0;
  return *pixel >= 0 && *pixel <= geo.xplot ? 1 : 0;
}

LinePlan line_plan(const DataPoint* series, int skip) {
  LinePlan plan{{}, 0, series != nullptr ? series->y : 0};
  for (const DataPoint* entry = series; entry != nullptr; entry = entry->next) {
    // With skip 1 and the last kept x at 10, a sample at x 13 is passed over while 12 and 14 are
    // kept. The 64-bit sum cannot overflow.
    if (static_cast<int64_t>(entry->x) == int64_t{plan.lastx} + skip + 2) continue;
    // One end above zero is enough to draw, so the fall to zero and the rise from it both appear;
    // only the flat stretch between them is left out.
    if (entry->y != 0 || plan.lasty != 0)
      plan.segments.push_back({plan.lastx, plan.lasty, entry->x, entry->y});
    plan.lastx = entry->x;
    plan.lasty = entry->y;
  }
  return plan;
}

void plot_line(const DataPoint* series, gdImagePtr im, const PlotGeometry& geo, int color,
               int filled) {
  const int skip = plot_skip(geo.datapoints, geo.xplot);
  diag(2, "Plotting line.  Skip = %d (%s).\n", skip, "plot_line");
  const LinePlan plan = line_plan(series, skip);
  for (const LineSegment& seg : plan.segments) series_draw_segment(seg, im, geo, color, filled);
  series_extend(plan.lastx, plan.lasty, im, geo, color, series_now());
}

int rows_gap(int64_t earlier, int64_t later, double max_gap) {
  // Both times become doubles before the subtraction, so distant values cannot overflow. A
  // distance equal to max_gap is no gap: with 600, rows 600 seconds apart stay joined and 601
  // apart do not.
  return static_cast<double>(later) - static_cast<double>(earlier) > max_gap ? 1 : 0;
}

int measured_extends(int64_t last, int64_t now, double max_gap) {
  // A row later than `now` gives a negative distance and passes; extension_pixel still decides
  // whether the line is drawn.
  return rows_gap(last, now, max_gap) ? 0 : 1;
}

LinePlan measured_line_plan(const DataPoint* series, int skip, double max_gap) {
  LinePlan plan{{}, series != nullptr ? series->x : 0, series != nullptr ? series->y : 0};
  int run_start = 1;  // the next kept sample starts a run
  const DataPoint* prev = nullptr;
  for (const DataPoint* entry = series; entry != nullptr; entry = entry->next) {
    // Gaps are measured between neighbouring rows, so `prev` moves on before the skip test.
    // Measuring from the last kept sample would add up the time of passed-over rows and could
    // report a gap where none exists.
    if (prev != nullptr && rows_gap(prev->timestamp, entry->timestamp, max_gap)) run_start = 1;
    prev = entry;
    // The first sample of a run is exempt from thinning; otherwise the run would lose its starting
    // point and could be joined wrongly.
    if (!run_start && static_cast<int64_t>(entry->x) == int64_t{plan.lastx} + skip + 2) continue;
    if (run_start) {
      if (entry->y != 0) plan.segments.push_back({entry->x, entry->y, entry->x, entry->y});
    } else if (entry->y != 0 || plan.lasty != 0) {
      plan.segments.push_back({plan.lastx, plan.lasty, entry->x, entry->y});
    }
    run_start = 0;
    plan.lastx = entry->x;
    plan.lasty = entry->y;
  }
  return plan;
}

void plot_line_measured(const DataPoint* series, gdImagePtr im, const PlotGeometry& geo, int color,
                        int filled, double max_gap) {
  const int skip = plot_skip(geo.datapoints, geo.xplot);
  diag(2, "Plotting measured line.  Skip = %d, gaps over %.0f s (%s).\n", skip, max_gap,
       "plot_line_measured");
  const LinePlan plan = measured_line_plan(series, skip, max_gap);
  for (const LineSegment& seg : plan.segments) series_draw_segment(seg, im, geo, color, filled);
  // The age test needs the newest row of the list, which the skip rule may have left out of the
  // plan.
  const DataPoint* last = series;
  while (last != nullptr && last->next != nullptr) last = last->next;
  // The clock is read once, so the age test and the extension work with the same time.
  const int64_t now = series_now();
  if (last != nullptr && measured_extends(last->timestamp, now, max_gap)) {
    series_extend(plan.lastx, plan.lasty, im, geo, color, now);
  } else {
    diag(2, "Not extending: the last row is more than %.0f s before %ld.\n", max_gap,
         static_cast<long>(now));
  }
}
