// Normalisation: every sample of a series placed on the pixel grid, with the
// x and y units chosen on the way.
#include "plotter/normalize.h"

#include <cmath>

#include "common/config.h"
#include "common/diag.h"

namespace {

constexpr int32_t kOffGrid = INT32_MIN;  // where a value outside 32 bits lands

float horizontal_scale(const PlotSettings& settings, const PlotTotals& totals) {
  // Without a positive span the scale is 0, which avoids a division by zero and puts the samples
  // at x 0.
  if (totals.xmax <= 0) return 0.0f;
  return static_cast<float>(settings.xplot) / static_cast<float>(totals.xmax);
}

float vertical_scale(const PlotSettings& settings, const PlotTotals& totals) {
  // Written as a negated comparison so that a NaN maximum also ends here; `ymax <= 0` would let it
  // through.
  if (!(totals.ymax > 0.0f)) return 0.0f;
  return static_cast<float>(settings.yplot) / totals.ymax;
}

}  // namespace

// The upper bounds are inclusive: 3600 still gives 3600, while 3601 gives 86400. A negative span
// takes the largest unit.
int32_t x_units_for(int32_t xmax, int32_t current) {
  if (xmax == 0) return current;
  if (xmax < 0) return 2419200;
  if (xmax <= 3600) return 3600;
  if (xmax <= 311040000) return 86400;
  if (xmax <= 1719402496) return 604800;
  return 2419200;
}

int64_t y_units_for(float ymax) {
  // Zero, negative and NaN maxima give -1. It is not 0 because normalize divides the rate by the
  // unit in its trace.
  if (!(ymax > 0.0f)) return -1;
  if (ymax <= 1000.0f) return 1;
  if (ymax <= 1000000.0f) return 1000;
  if (ymax <= 1000000000.0f) return 1000000;
  return 1000000000;
}

int32_t scale_to_pixel(float value, float scale) {
  const float product = value * scale;
  // The cast truncates towards zero, so only positive values round to the nearest pixel: 2.5
  // becomes 3, but -2.6 becomes -2.1 and then -2.
  const double v = static_cast<double>(product) + 0.5;
  // Casting a double outside the int32 range, or a NaN, is undefined behaviour, so both are caught
  // before the cast.
  if (std::isnan(v) || v >= 2147483648.0 || v <= -2147483649.0) return kOffGrid;
  return static_cast<int32_t>(v);
}

void normalize(DataPoint* list, const PlotSettings& settings, PlotTotals* geo) {
  diag(2, "Normalize (%s).\n", "normalize");
  const float yscale = vertical_scale(settings, *geo);
  const float xscale = horizontal_scale(settings, *geo);
  geo->xunits = x_units_for(geo->xmax, geo->xunits);
  geo->yunits = y_units_for(geo->ymax);
  diag(3, "  X-Max = %d Y-Max = %2.3f\n", geo->xmax, geo->ymax);
  diag(3, "  X-units = %d Y-units = %lld\n", geo->xunits, static_cast<long long>(geo->yunits));
  diag(3, "  XPixels/Sec = %2.6f\n", xscale);
  diag(3, "  YPixels/Bit = %2.10f\n", yscale);
  diag(3, "  Timeoffset = %ld\n", static_cast<long>(geo->timeoffset));
  int32_t prev = 0;
  for (DataPoint* p = list; p != nullptr; p = p->next) {
    // Subtracted as unsigned, so a sample earlier than timeoffset wraps to a value near 2^64
    // instead of overflowing a signed type; the trace casts it back to a negative number.
    const uint64_t d = static_cast<uint64_t>(p->timestamp) - static_cast<uint64_t>(geo->timeoffset);
    p->x = scale_to_pixel(static_cast<float>(d), xscale);
    p->y = scale_to_pixel(p->rate, yscale);
    // Traces one line per change of pixel column. `prev` starts at 0, so leading samples in column
    // 0 print nothing.
    if (p->x != prev) {
      diag(3, "  TS=%ld T=%ld X=%d R=%2.3f RN=%2.5f Y=%d\n", static_cast<long>(p->timestamp),
           static_cast<long>(static_cast<int64_t>(d)), p->x, p->rate,
           p->rate / static_cast<float>(geo->yunits), p->y);
    }
    prev = p->x;
  }
}
