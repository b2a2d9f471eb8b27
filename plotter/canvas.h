// Canvas of a graph: the palette image and its owner, the fixed colours and the
// ring of series colours, the empty graph (bevel, plot area, grid), frame, arrow and PNG output.
#pragma once

#include <gd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plotter/plot_request.h"

// Owner of a GD image.
struct GdImageFree {
  void operator()(gdImagePtr im) const { gdImageDestroy(im); }
};
using GdImage = std::unique_ptr<gdImage, GdImageFree>;

// One colour of the series ring.
struct ColorNode {
  int32_t color;  // palette index of the allocated colour
  int32_t red;
  int32_t green;
  int32_t blue;
  ColorNode* next;
};

constexpr int kRingSize = 10;

// The ten series colours linked in a circle; the nodes live as long as the ring.
struct ColorRing {
  ColorNode* head = nullptr;
  std::array<std::unique_ptr<ColorNode>, kRingSize> nodes;
};

// Palette indexes of the fixed colours, valid for the whole run once init_colors ran.
struct CanvasColors {
  int white;
  int black;
  int lightgrey;
};
extern CanvasColors canvas_colors;

// The components of ring position `pos` (0 to 9).
struct RingColor {
  int red;
  int green;
  int blue;
};
extern const RingColor kRingColors[kRingSize];

// Node allocation of init_colors; tests may replace it to make it fail.
extern ColorNode* (*canvas_alloc_node)();

// Creates the interlaced palette image of width x height. Returns an empty
// owner when GD cannot create it.
GdImage create_graph(const PlotGeometry& geo);

// Allocates white, black and light grey, then the ten ring colours, and links
// the ring (ring->head must be empty). Returns 0; -1 after "Fatal malloc error
// in init_colors.\n" on diag_stream when a node cannot be allocated.
int init_colors(gdImagePtr im, ColorRing* ring);

// Image x of every vertical grid line (x - 50 a multiple of xplot / 10) and
// image y of every horizontal one (y - 20 a multiple of yplot / 5). Both need
// xplot >= 10 and yplot >= 5.
std::vector<int> grid_columns(int xplot);
std::vector<int> grid_rows(int yplot);

// The pixels gdImageFilledRectangle(im, x1, y1, x2, y2, color) gives, set a
// row at a time: on a palette image with an ordinary colour the corners in
// either order, cut to the image and its clip rectangle; anything else is
// left to gdImageFilledRectangle itself. libgd sets such a rectangle one
// pixel call at a time, about 1 ms for the page and plot area of a graph.
void fill_rectangle(gdImagePtr im, int x1, int y1, int x2, int y2, int color);

// Page background, plot area, bevel and the dotted grid.
void draw_grid(gdImagePtr im, const PlotGeometry& geo);

// Black outline of the plot area.
void draw_border(gdImagePtr im, const PlotGeometry& geo);

// Red arrow head at the end of the time axis.
void draw_arrow(gdImagePtr im, const PlotGeometry& geo);

// Writes the image as PNG into `outputfile`, or to standard output behind the
// CGI header when it is null, and releases the image. Returns 0; -1 after a
// message on diag_stream when the file cannot be opened or written.
int write_png(GdImage image, const char* outputfile);

// The header written before a PNG on standard output.
constexpr const char* kPngHeader = "Content-type: image/png\n\n";
