// Canvas of a graph: image creation, palette and colour ring, grid, frame, arrow, PNG output.
#include "plotter/canvas.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "common/diag.h"
#include "common/file_ptr.h"
#include "plotter/plot_area.h"

// Shared by the drawing functions below and filled by init_colors, which must therefore run before
// draw_grid and draw_border; until then every index is 0.
CanvasColors canvas_colors = {0, 0, 0};

const RingColor kRingColors[kRingSize] = {
    {0, 235, 12},   {0, 94, 255},   {255, 0, 0},    {255, 255, 0},  {255, 185, 15},
    {255, 52, 179}, {138, 43, 226}, {95, 158, 160}, {173, 255, 47}, {139, 121, 94},
};

namespace {

// The nothrow form yields null instead of an exception, which is what init_colors tests for. A
// replacement must also allocate with new, because the ring's unique_ptr deletes the node.
ColorNode* canvas_new_node() { return new (std::nothrow) ColorNode{}; }

// Two nested one-pixel frames. The dark lines come last and so own the corners they share with
// light ones, such as (w-1, 0) and (0, h-1).
void canvas_bevel(gdImagePtr im, int w, int h) {
  const int light = canvas_colors.lightgrey;
  const int dark = canvas_colors.black;
  gdImageLine(im, 0, 0, w - 1, 0, light);
  gdImageLine(im, 1, 1, w - 2, 1, light);
  gdImageLine(im, 0, 0, 0, h - 1, light);
  gdImageLine(im, 1, 1, 1, h - 2, light);
  gdImageLine(im, w - 1, 0, w - 1, h - 1, dark);
  gdImageLine(im, 0, h - 1, w - 1, h - 1, dark);
  gdImageLine(im, w - 2, 1, w - 2, h - 2, dark);
  gdImageLine(im, 1, h - 2, w - 2, h - 2, dark);
}

}  // namespace

ColorNode* (*canvas_alloc_node)() = canvas_new_node;

GdImage create_graph(const PlotGeometry& geo) {
  diag(2, "\nCreating %d by %d image (%s).\n", geo.width, geo.height, "create_graph");
  GdImage im(gdImageCreate(geo.width, geo.height));
  if (im) gdImageInterlace(im.get(), 1);
  return im;
}

int init_colors(gdImagePtr im, ColorRing* ring) {
  diag(2, "Initializing colors (%s).\n", "init_colors");
  // In a GD palette image the first colour allocated becomes the background, so white has to come
  // first.
  canvas_colors.white = gdImageColorAllocate(im, 255, 255, 255);
  canvas_colors.black = gdImageColorAllocate(im, 0, 0, 0);
  canvas_colors.lightgrey = gdImageColorAllocate(im, 194, 194, 194);
  ColorNode* tail = nullptr;
  for (int i = 0; i < kRingSize; i++) {
    ColorNode* node = canvas_alloc_node();
    if (node == nullptr) {
      fprintf(diag_stream, "Fatal malloc error in init_colors.\n");
      return -1;
    }
    // The ring owns the node before anything else can fail, so an early return on a later node
    // leaks none of the earlier ones.
    ring->nodes[i].reset(node);
    node->red = kRingColors[i].red;
    node->green = kRingColors[i].green;
    node->blue = kRingColors[i].blue;
    node->color = gdImageColorAllocate(im, node->red, node->green, node->blue);
    node->next = nullptr;
    if (tail == nullptr)
      ring->head = node;
    else
      tail->next = node;
    tail = node;
  }
  // Closes the circle: following `next` from the tenth colour leads back to the first, so a walk
  // never meets null.
  tail->next = ring->head;
  return 0;
}

std::vector<int> grid_columns(int xplot) {
  std::vector<int> xs;
  // Integer step: xplot 400 gives 40 and lines at 90, 130 up to 450, the right edge. With 405 the
  // step is still 40 and the last line stays 5 pixels short of the edge. Below 10 the step would
  // be 0 and the modulo undefined.
  const int s = xplot / 10;
  for (int x = kLeftBand + 1; x <= xplot + kLeftBand; x++)
    if ((x - kLeftBand) % s == 0) xs.push_back(x);
  return xs;
}

std::vector<int> grid_rows(int yplot) {
  std::vector<int> ys;
  // Same scheme downwards: yplot 100 gives step 20 and rows 40, 60, 80, 100 and 120.
  const int t = yplot / 5;
  for (int y = kTopBand + 1; y <= yplot + kTopBand; y++)
    if ((y - kTopBand) % t == 0) ys.push_back(y);
  return ys;
}

void fill_rectangle(gdImagePtr im, int x1, int y1, int x2, int y2, int color) {
  // The memset below stores one byte per pixel, which fits only palette images and indexes 0 to
  // 255. GD's special colours, such as gdStyled, are negative and take this path.
  if (im->trueColor || color < 0 || color >= gdMaxColors) {
    gdImageFilledRectangle(im, x1, y1, x2, y2, color);
    return;
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // draw_grid passes the width and height themselves as the far corner, one pixel outside the
  // image; the cut brings them back to the last column and row.
  x1 = std::max({x1, 0, im->cx1});
  y1 = std::max({y1, 0, im->cy1});
  x2 = std::min({x2, gdImageSX(im) - 1, im->cx2});
  y2 = std::min({y2, gdImageSY(im) - 1, im->cy2});
  // A rectangle wholly outside in x would give memset a negative length turned huge; one outside
  // in y merely skips the loop.
  if (x1 > x2) return;
  for (int y = y1; y <= y2; y++)
    memset(&im->pixels[y][x1], color, static_cast<size_t>(x2 - x1 + 1));
}

void draw_grid(gdImagePtr im, const PlotGeometry& geo) {
  const int w = geo.width;
  const int h = geo.height;
  const int page = gdImageColorAllocate(im, 235, 235, 235);
  const int plot_white = gdImageColorAllocate(im, 255, 255, 255);
  diag(2, "Drawing image grid (%s).\n", "draw_grid");
  // Painted from back to front: the page covers the whole image, the plot area goes over it, then
  // bevel and grid lines.
  fill_rectangle(im, 0, 0, w, h, page);
  fill_rectangle(im, kLeftBand, kTopBand, geo.xplot + kLeftBand, geo.yplot + kTopBand, plot_white);
  canvas_bevel(im, w, h);
  // One grey pixel followed by two that leave the background untouched, repeated along each line
  // drawn with gdStyled.
  int style[3] = {canvas_colors.lightgrey, gdTransparent, gdTransparent};
  gdImageSetStyle(im, style, 3);
  for (int x : grid_columns(geo.xplot))
    gdImageLine(im, x, kTopBand, x, geo.yplot + kTopBand, gdStyled);
  for (int y : grid_rows(geo.yplot))
    gdImageLine(im, kLeftBand, y, geo.xplot + kLeftBand, y, gdStyled);
}

void draw_border(gdImagePtr im, const PlotGeometry& geo) {
  // When xplot divides by 10 the last vertical grid line lies on this outline's right edge, so
  // whichever is drawn later shows there.
  gdImageRectangle(im, kLeftBand, kTopBand, geo.xplot + kLeftBand, geo.yplot + kTopBand,
                   canvas_colors.black);
}

void draw_arrow(gdImagePtr im, const PlotGeometry& geo) {
  diag(2, "Drawing directional arrow (%s).\n", "draw_arrow");
  const int red = gdImageColorAllocate(im, 255, 0, 0);
  // The plot area's lower right corner is (xplot + 50, yplot + 20), so the head is centred on the
  // axis and reaches 2 pixels to either side of that corner.
  gdPoint head[3] = {{geo.xplot + 48, geo.yplot + 16},
                     {geo.xplot + 48, geo.yplot + 24},
                     {geo.xplot + 52, geo.yplot + 20}};
  gdImageFilledPolygon(im, head, 3, red);
}

int write_png(GdImage image, const char* outputfile) {
  if (outputfile != nullptr) {
    FilePtr out(fopen(outputfile, "wb"));
    if (!out) {
      fprintf(diag_stream, "*** Cannot open output file %s: %s\n", outputfile, strerror(errno));
      return -1;
    }
    gdImagePng(image.get(), out.get());
    // Buffered bytes may fail to reach the disk only at the close, so its result counts too.
    // release() hands the file over, keeping the owner from closing it a second time.
    if (ferror(out.get()) || fclose(out.release()) != 0) {
      fprintf(diag_stream, "*** Cannot write output file %s\n", outputfile);
      return -1;
    }
    return 0;
  }
  // The header must precede the first image byte, and strlen leaves its terminating null out of
  // the output.
  fwrite(kPngHeader, 1, strlen(kPngHeader), stdout);
  fflush(stdout);
  gdImagePng(image.get(), stdout);
  fflush(stdout);
  return 0;
}
