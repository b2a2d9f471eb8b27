// Series drawing: line, filled area or impulses, zero runs, skip rule, extension to now.
#include "plotter/series.h"

#include <climits>
#include <ctime>

#include "common/diag.h"

namespace {

constexpr int kLeftBand = 50;  // pixels left of the plot area
// Pixel coordinates handed to GD stay within this bound, so that points far
// outside the image (a sample before the origin lands at -2^31) cannot overflow.
constexpr int64_t kCoordLimit = 1 << 24;

int64_t series_clock() { return static_cast<int64_t>(time(nullptr)); }

int series_coord(int64_t v) {
  if (v > kCoordLimit) return static_cast<int>(kCoordLimit);
  if (v < -kCoordLimit) return static_cast<int>(-kCoordLimit);
  return static_cast<int>(v);
}

// Image coordinates of a pixel offset (x right of the left edge, y above the baseline).
int series_image_x(int64_t x) { return series_coord(x + kLeftBand); }
int series_image_y(const PlotGeometry& geo, int64_t y) {
  return series_coord(static_cast<int64_t>(geo.height) - geo.borderb - y);
}

void series_draw_point(const DataPoint* entry, int lastx, int lasty, gdImagePtr im,
                       const PlotGeometry& geo, int color, int filled) {
  const int x1 = series_image_x(lastx), y1 = series_image_y(geo, lasty);
  const int x2 = series_image_x(entry->x), y2 = series_image_y(geo, entry->y);
  const int base = series_image_y(geo, 0);
  if (geo.impulses) {
    gdImageLine(im, x2, base, x2, y2, color);
    return;
  }
  diag(3, "  Plotting from (%d,%d) to (%d,%d) ", x1, y1, x2, y2);
  diag(3, "[entry->x/y = %d/%d] [lastx/y = %d/%d]\n", entry->x, entry->y, lastx, lasty);
  if (filled) {
    gdPoint corners[4] = {{x1, base}, {x1, y1}, {x2, y2}, {x2, base}};
    gdImageFilledPolygon(im, corners, 4, color);
  } else {
    gdImageLine(im, x1, y1, x2, y2, color);
  }
}

void series_extend(int lastx, int lasty, gdImagePtr im, const PlotGeometry& geo, int color) {
  const int64_t now = series_now();
  int pixel = 0;
  if (extension_pixel(geo, now, &pixel)) {
    diag(2, "Extending plot to current time %ld (x-pixel %d)\n", static_cast<long>(now), pixel);
    const int y = series_coord(static_cast<int64_t>(geo.height) - (int64_t{lasty} + geo.borderb));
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
  const double rounded = static_cast<double>(offset) + 0.5;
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

void plot_line(const DataPoint* series, gdImagePtr im, const PlotGeometry& geo, int color,
               int filled) {
  const int skip = plot_skip(geo.datapoints, geo.xplot);
  diag(2, "Plotting line.  Skip = %d (%s).\n", skip, "plot_line");
  int lastx = 0;
  int lasty = series->y;
  for (const DataPoint* entry = series; entry != nullptr; entry = entry->next) {
    if (static_cast<int64_t>(entry->x) == int64_t{lastx} + skip + 2) continue;
    if (entry->y != 0 || lasty != 0) series_draw_point(entry, lastx, lasty, im, geo, color, filled);
    lastx = entry->x;
    lasty = entry->y;
  }
  series_extend(lastx, lasty, im, geo, color);
}
