// Text on a graph: legend rows in engineering units, time, date and value
// scales, and the unit, product and title labels. The texts and positions are
// computed by pure functions; the plot_* operations draw what they return.
#pragma once

#include <gd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"

constexpr size_t kLabelTextSize = 512;  // one text; longer text is cut at 511 characters
constexpr size_t kLegendNameCut = 15;   // a name of 16 or more characters keeps 15
constexpr int kLegendNameWidth = 17;    // the name padded with spaces to this width

// One text to draw: top left corner of its first character, in image coordinates.
struct TextLabel {
  int x;
  int y;
  std::string text;
};

// Engineering-unit text: "%2.1f T", " G", " M", " K" above 10^12, 10^9, 10^6,
// 1000 (strictly), otherwise "%2.2f".
std::string format_units(float value);

// The legend total's text: the T and G tests on the single-precision value,
// the M and K tests on the exact integer; the printed value is the float.
std::string format_total(uint64_t total);

// Cuts a legend name of 16 characters or more to 15, in place.
void shorten_legend_name(char* name);

// The text of one legend row (gauge, impulses or rates) for a shortened name.
std::string legend_row_text(const PlotGeometry& geo, const char* name, const SeriesStats& stats);

// Image y of legend row `row`'s text; 1 when the row's text fits whole in the image.
int legend_text_y(const PlotGeometry& geo, int row);
int legend_row_fits(const PlotGeometry& geo, int row);

// The time of day labels (empty for spans of 14 days or more), the date labels
// and the value labels, in local time.
std::vector<TextLabel> time_labels(const PlotGeometry& geo);
std::vector<TextLabel> date_labels(const PlotGeometry& geo);
std::vector<TextLabel> value_labels(const PlotGeometry& geo);

// The unit label ("K", "M" or "G" before units by yunits) and the x of the product label.
std::string unit_label_text(const PlotGeometry& geo);
int product_label_x(int xplot);

// Swatch and text of one legend row; `name` (the caller's buffer) may be shortened.
void plot_legend(gdImagePtr im, const PlotGeometry& geo, int color, char* name, int row,
                 SeriesStats stats);

// Time, date and value labels.
void plot_scale(gdImagePtr im, const PlotGeometry& geo);

// Unit label (drawn upwards), "KELP 0.7.5" and the title.
void plot_labels(gdImagePtr im, const PlotGeometry& geo);
