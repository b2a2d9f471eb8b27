// Text on a graph: legend rows, time/date/value scales, unit, product and title labels.
#include "plotter/labels.h"

#include <gdfontmb.h>
#include <gdfonts.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/diag.h"
#include "common/version.h"
#include "plotter/canvas.h"
#include "plotter/plot_area.h"

namespace {

// The point where the time scale changes form: below 14 days time_labels fills the upper row and
// date_labels moves under it; from 14 days on the dates stand alone and thin out.
constexpr int64_t kFourteenDays = 1209600;
constexpr int kSmallFontHeight = 13;

// The attribute has the compiler check each call's arguments against its format. GCC does not
// accept it in this place on a definition, hence the separate declaration.
std::string labels_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string labels_format(const char* fmt, ...) {
  char buf[kLabelTextSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The engineering text of `value`; `mega` and `kilo` decide the M and K rows.
std::string labels_units(float value, bool mega, bool kilo) {
  // Order matters: `mega` and `kilo` also hold for values above 1e9, so the T and G tests must
  // come first. Negative values fall through to the plain form.
  if (value > 1e12f) return labels_format("%2.1f T", value / 1e12f);
  if (value > 1e9f) return labels_format("%2.1f G", value / 1e9f);
  if (mega) return labels_format("%2.1f M", value / 1e6f);
  if (kilo) return labels_format("%2.1f K", value / 1000.0f);
  return labels_format("%2.2f", value);
}

// The time of the column `o` pixels right of the plot area's left edge, local time.
struct tm labels_time_at(const PlotGeometry& geo, int o) {
  // Works out to xmax / xplot. With xmax 86400 and xplot 500 a pixel is 172.8 seconds, so o = 50
  // lies 8640 seconds (2:24 hours) after mintimeoffset.
  const float secs_per_pixel =
      1.0f / (static_cast<float>(geo.xplot) / static_cast<float>(geo.xmax));
  const float offset = static_cast<float>(o) * secs_per_pixel;
  // Converting a NaN or out-of-range float to an integer is undefined. An xplot of 0 gives 0 times
  // infinity, a NaN, which fails both comparisons and becomes 0.
  const int64_t secs = (offset > -9.2e18f && offset < 9.2e18f) ? static_cast<int64_t>(offset) : 0;
  // Added as unsigned, so an extreme offset wraps instead of overflowing a signed type.
  const time_t t =
      static_cast<time_t>(static_cast<uint64_t>(secs) + static_cast<uint64_t>(geo.mintimeoffset));
  struct tm local;
  memset(&local, 0, sizeof local);
  localtime_r(&t, &local);
  return local;
}

void labels_draw(gdImagePtr im, const TextLabel& label) {
  gdImageString(im, gdFontGetSmall(), label.x, label.y,
                reinterpret_cast<unsigned char*>(const_cast<char*>(label.text.c_str())),
                canvas_colors.black);
}

}  // namespace

std::string format_units(float value) { return labels_units(value, value > 1e6f, value > 1000.0f); }

std::string format_total(uint64_t total) {
  // A total of exactly 1000000 is not above the M bound and reads "1000.0 K"; 1500000 reads "1.5
  // M".
  return labels_units(static_cast<float>(total), total > 1000000, total > 1000);
}

void shorten_legend_name(char* name) {
  if (strlen(name) > kLegendNameCut) name[kLegendNameCut] = '\0';
}

std::string legend_row_text(const PlotGeometry& geo, const char* name, const SeriesStats& stats) {
  const std::string padded = labels_format("%-*s", kLegendNameWidth, name);
  const char* units = geo.units != nullptr ? geo.units : "";
  const std::string max = format_units(stats.max);
  const std::string avg = format_units(stats.avg);
  const std::string cur = format_units(stats.cur);
  // Gauge wins when both flags are set. The %7s fields and the padded name keep the columns of
  // successive rows aligned.
  if (geo.gauge)
    return labels_format("%s Max: %7s%s Avg: %7s%s Cur: %7s%s", padded.c_str(), max.c_str(), units,
                         avg.c_str(), units, cur.c_str(), units);
  // Impulse rows use the unpadded name and print the plain count and maximum, without K/M scaling
  // or units.
  if (geo.impulses)
    return labels_format("%s Total: %lld Max: %02.1f", name, static_cast<long long>(stats.total),
                         stats.max);
  const std::string total = format_total(stats.total);
  return labels_format("%s Max: %7s%s Avg: %7s%s Cur: %7s%s [%7s]", padded.c_str(), max.c_str(),
                       units, avg.c_str(), units, cur.c_str(), units, total.c_str());
}

int legend_text_y(const PlotGeometry& geo, int row) { return geo.yplot + 53 + 10 * row; }

int legend_row_fits(const PlotGeometry& geo, int row) {
  // With yplot 200 and height 300, row 3 starts at 283 and ends at 296, so it fits; row 4 would
  // end at 306.
  return legend_text_y(geo, row) + kSmallFontHeight <= geo.height ? 1 : 0;
}

std::vector<TextLabel> time_labels(const PlotGeometry& geo) {
  std::vector<TextLabel> labels;
  const int step = geo.xplot / 10;
  // A plot narrower than 10 pixels gives step 0, which would keep the loop below from ever
  // advancing.
  if (geo.xmax >= kFourteenDays || step <= 0) return labels;
  for (int o = 0; o <= geo.xplot; o += step) {
    const struct tm t = labels_time_at(geo, o);
    labels.push_back({o + 35, geo.yplot + 25, labels_format("%d:%02d", t.tm_hour, t.tm_min)});
  }
  return labels;
}

std::vector<TextLabel> date_labels(const PlotGeometry& geo) {
  std::vector<TextLabel> labels;
  const int periods = geo.xmax / kFourteenDays;
  const int divisor = 10 * (periods + 1);
  // Columns are probed more densely than labels are drawn, to catch a day change close to where it
  // happens: xplot 500 and a one-day span give 50 / 10 = 5 pixels.
  int step = divisor > 0 ? (geo.xplot / 10) / divisor : 1;
  // Integer division reaches 0 on narrow plots or long spans; the loop needs at least 1.
  if (step < 1) step = 1;
  // Must mirror the conditions under which time_labels returns labels, or the two rows overlap or
  // leave a gap.
  const bool with_times = geo.xmax < kFourteenDays && geo.xplot / 10 > 0;
  const int row = with_times ? geo.yplot + 36 : geo.yplot + 25;
  int last_day = 0;
  int last_month = 0;
  for (int o = 0; o <= geo.xplot; o += step) {
    const struct tm t = labels_time_at(geo, o);
    // Day numbers restart with the month, so the last labelled day must not hold back the new
    // month's first days.
    if (t.tm_mon != last_month) last_day = 0;
    // The first column is labelled whatever its day. After that `periods` days are skipped between
    // labels: a 30-day span has periods 2, so after the 5th comes the 8th.
    if (o == 0 || t.tm_mday > periods + last_day) {
      labels.push_back({o + 40, row, labels_format("%02d/%02d", t.tm_mon + 1, t.tm_mday)});
      last_day = t.tm_mday;
      last_month = t.tm_mon;
    }
  }
  return labels;
}

std::vector<TextLabel> value_labels(const PlotGeometry& geo) {
  std::vector<TextLabel> labels;
  const int step = geo.yplot / 5;
  if (step <= 0) return labels;
  // Works out to ymax / yplot. A ymax of 0 makes this 0, and no label passes the test for positive
  // values below.
  const float units_per_pixel = 1.0f / (static_cast<float>(geo.yplot) / geo.ymax);
  const float yunits = static_cast<float>(geo.yunits);
  const float ratio = geo.ymax / yunits;
  // One format for the whole scale, chosen from its top value: ymax 5000000 with yunits 1000000
  // gives 5, so labels read 1.0, 2.0 and so on.
  const char* form = ratio < 10.0f ? "%1.1f" : ratio < 100.0f ? "%2.0f" : "%3.0f";
  for (int o = 0; o <= geo.yplot; o += step) {
    const float value = static_cast<float>(o) * units_per_pixel;
    if (value > 0.0f) {
      char buf[kLabelTextSize];
      snprintf(buf, sizeof buf, form, static_cast<double>(value / yunits));
      // Image y grows downwards, so larger values get a smaller y.
      labels.push_back({30, geo.yplot - o + 15, buf});
    }
  }
  return labels;
}

std::string unit_label_text(const PlotGeometry& geo) {
  const char* units = geo.units != nullptr ? geo.units : "";
  // The prefix must match the yunits that value_labels divides by; any other divisor shows the
  // bare units.
  switch (geo.yunits) {
    case 1000:
      return labels_format("K%s", units);
    case 1000000:
      return labels_format("M%s", units);
    case 1000000000:
      return labels_format("G%s", units);
    default:
      return labels_format("%s", units);
  }
}

int product_label_x(int xplot) {
  return static_cast<int>(static_cast<float>(xplot) * 0.9f + static_cast<float>(kLeftBand));
}

void plot_legend(gdImagePtr im, const PlotGeometry& geo, int color, char* name, int row,
                 SeriesStats stats) {
  diag(2, "Plotting legend (%s).\n", "plot_legend");
  const int r = 10 * row;
  gdImageFilledRectangle(im, 40, geo.yplot + 57 + r, 47, geo.yplot + 64 + r, color);
  gdImageRectangle(im, 40, geo.yplot + 57 + r, 47, geo.yplot + 64 + r, canvas_colors.black);
  // Changes the caller's buffer before the message and the row text use it, so the caller sees the
  // shortened name afterwards too.
  shorten_legend_name(name);
  // Only reports the misfit; the row is still drawn, and gd clips what falls outside the image.
  if (!legend_row_fits(geo, row))
    diag(1, "  Legend row %d (%s) does not fit below the plot (bottom border %d).\n", row, name,
         geo.borderb);
  labels_draw(im, {kLeftBand, legend_text_y(geo, row), legend_row_text(geo, name, stats)});
}

// geo.yunits must be set by now, since value_labels divides by it; main fills it in when no series
// was normalised.
void plot_scale(gdImagePtr im, const PlotGeometry& geo) {
  diag(2, "Plotting scale (%s).\n", "plot_scale");
  for (const TextLabel& label : time_labels(geo)) labels_draw(im, label);
  for (const TextLabel& label : date_labels(geo)) labels_draw(im, label);
  for (const TextLabel& label : value_labels(geo)) labels_draw(im, label);
}

void plot_labels(gdImagePtr im, const PlotGeometry& geo) {
  diag(2, "Plotting labels (%s).\n", "plot_labels");
  std::string unit = unit_label_text(geo);
  gdImageStringUp(im, gdFontGetSmall(), 10, (2 * geo.yplot) / 3 + 20,
                  reinterpret_cast<unsigned char*>(unit.data()), canvas_colors.black);
  labels_draw(im, {product_label_x(geo.xplot), 5, labels_format("%s %s", "KELP", KELP_VERSION)});
  if (geo.title != nullptr) {
    // Passing the title as an argument keeps its percent signs literal, and the copy gives gd the
    // non-const buffer its signature asks for.
    std::string title = labels_format("%s", geo.title);
    gdImageString(im, gdFontGetMediumBold(), 55, 4, reinterpret_cast<unsigned char*>(title.data()),
                  canvas_colors.black);
  }
}
