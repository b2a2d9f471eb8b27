// Tests of the canvas: grid positions, palette order, the colour ring and PNG output.
#include "plotter/canvas.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "tests/plotter/diag_capture.h"

namespace {

// Checks the drawing primitives through their visible effects: computed grid positions, single
// pixels, palette indices and the file that is written. The tests start from one 570 by 240
// geometry or from small images made directly with gd. Palette checks depend on call order,
// because gd hands out the next free index: create_graph, init_colors, draw_grid, draw_border and
// draw_arrow must run in that sequence for the expected numbers to hold. Failure paths are read
// back through DiagCapture, which swaps diag_stream for the length of a test.
PlotGeometry default_geometry() {
  PlotGeometry geo{};
  geo.xplot = 500;
  geo.yplot = 150;
  geo.borderb = 70;
  geo.width = 570;
  geo.height = 240;
  return geo;
}

// Columns sit at 50 plus multiples of size / 10, rows at 20 plus multiples of size / 5, both with
// integer division. Size 505 gives step 50, so the tenth column is 50 + 500 = 550; 152 gives step
// 30 and a last row of 20 + 150 = 170.
TEST(CanvasTest, GridPositions) {
  struct Row {
    int size;
    std::vector<int> columns;
    std::vector<int> rows;
  } cases[] = {
      {500, {100, 150, 200, 250, 300, 350, 400, 450, 500, 550}, {}},
      {505, {100, 150, 200, 250, 300, 350, 400, 450, 500, 550}, {}},  // 5 short of 555
      {10, {51, 52, 53, 54, 55, 56, 57, 58, 59, 60}, {}},
  };
  for (const Row& r : cases) EXPECT_EQ(grid_columns(r.size), r.columns) << r.size;
  EXPECT_EQ(grid_rows(150), (std::vector<int>{50, 80, 110, 140, 170}));
  EXPECT_EQ(grid_rows(152), (std::vector<int>{50, 80, 110, 140, 170}));  // 2 above 172
  EXPECT_EQ(grid_rows(5), (std::vector<int>{21, 22, 23, 24, 25}));
}

// fill_rectangle sets the pixels gdImageFilledRectangle sets: inside, past
// every edge, corners swapped, one pixel, wholly outside, within a clip
// rectangle, and the special colours it leaves to libgd.
TEST(CanvasTest, FillRectangleSetsTheLibraryPixels) {
  struct Case {
    int x1, y1, x2, y2;
    bool clip;
    const char* what;
  } cases[] = {
      {2, 3, 9, 7, false, "inside"},          {-4, -2, 30, 40, false, "past every edge"},
      {9, 7, 2, 3, false, "corners swapped"}, {5, 5, 5, 5, false, "one pixel"},
      {19, 14, 19, 14, false, "last pixel"},  {25, 3, 30, 9, false, "wholly right of it"},
      {3, -9, 8, -1, false, "wholly above"},  {0, 0, 19, 14, true, "within a clip"},
      {-5, 6, 4, 20, true, "a clip corner"},
  };
  for (const Case& c : cases) {
    // Indices 1 and 2 are plain palette colours; gdStyled instead makes gd take each pixel from
    // the style set below, where gdTransparent entries leave the pixel as it was.
    for (int color : {1, 2, gdStyled}) {
      GdImage ours(gdImageCreate(20, 15));
      GdImage theirs(gdImageCreate(20, 15));
      // Both images get the same palette, style and clip, so a differing pixel can only come from
      // the two fill calls.
      for (gdImagePtr im : {ours.get(), theirs.get()}) {
        gdImageColorAllocate(im, 255, 255, 255);
        gdImageColorAllocate(im, 10, 20, 30);
        gdImageColorAllocate(im, 40, 50, 60);
        int style[2] = {2, gdTransparent};
        gdImageSetStyle(im, style, 2);
        if (c.clip) gdImageSetClip(im, 3, 4, 12, 10);
      }
      fill_rectangle(ours.get(), c.x1, c.y1, c.x2, c.y2, color);
      gdImageFilledRectangle(theirs.get(), c.x1, c.y1, c.x2, c.y2, color);
      int differing = 0;
      for (int y = 0; y < 15; y++)
        for (int x = 0; x < 20; x++)
          differing += gdImagePalettePixel(ours.get(), x, y) !=
                       gdImagePalettePixel(theirs.get(), x, y);  // (GetPixel reads within the clip)
      EXPECT_EQ(differing, 0) << c.what << ", colour " << color;
    }
  }
}

TEST(CanvasTest, PaletteOrderAndRing) {
  const PlotGeometry geo = default_geometry();
  GdImage im = create_graph(geo);
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 570);
  EXPECT_EQ(gdImageSY(im.get()), 240);
  EXPECT_TRUE(gdImageGetInterlaced(im.get()));
  EXPECT_FALSE(gdImageTrueColor(im.get()));

  ColorRing ring;
  ASSERT_EQ(init_colors(im.get(), &ring), 0);
  EXPECT_EQ(gdImageColorsTotal(im.get()), 13);
  EXPECT_EQ(canvas_colors.white, 0);
  EXPECT_EQ(canvas_colors.black, 1);
  EXPECT_EQ(canvas_colors.lightgrey, 2);
  EXPECT_EQ(gdImageRed(im.get(), 2), 194);
  const ColorNode* node = ring.head;
  // The fixed colours hold indices 0 to 2, so ring entry i must hold 3 + i. After kRingSize steps
  // node has gone once round the circular list.
  for (int i = 0; i < kRingSize; i++, node = node->next) {
    EXPECT_EQ(node->color, 3 + i) << i;
    EXPECT_EQ(gdImageRed(im.get(), node->color), kRingColors[i].red) << i;
    EXPECT_EQ(gdImageGreen(im.get(), node->color), kRingColors[i].green) << i;
    EXPECT_EQ(gdImageBlue(im.get(), node->color), kRingColors[i].blue) << i;
  }
  EXPECT_EQ(node, ring.head);  // the eleventh series takes the first colour again
  EXPECT_EQ(node->red, 0);
  EXPECT_EQ(node->green, 235);
  EXPECT_EQ(node->blue, 12);

  // The grid adds two colours, 13 and 14, the border reuses existing ones, and the arrow adds 15.
  // Swapping or adding a draw call that allocates would shift these indices.
  draw_grid(im.get(), geo);
  ASSERT_EQ(gdImageColorsTotal(im.get()), 15);
  EXPECT_EQ(gdImageRed(im.get(), 13), 235);
  EXPECT_EQ(gdImageRed(im.get(), 14), 255);
  draw_border(im.get(), geo);
  EXPECT_EQ(gdImageColorsTotal(im.get()), 15);
  draw_arrow(im.get(), geo);
  ASSERT_EQ(gdImageColorsTotal(im.get()), 16);
  EXPECT_EQ(gdImageRed(im.get(), 15), 255);
  EXPECT_EQ(gdImageGetPixel(im.get(), 550, 170), 15);  // inside the arrow head
}

ColorNode* fail_fourth_node() {
  // The count is static because the hook is a plain function pointer without state; resetting it
  // at the failure lets the function be used again from the start.
  static int calls = 0;
  if (++calls == 4) {
    calls = 0;
    return nullptr;
  }
  return new ColorNode{};
}

TEST(CanvasTest, RingAllocationFailure) {
  DiagCapture diag;
  GdImage im = create_graph(default_geometry());
  ColorRing ring;
  canvas_alloc_node = fail_fourth_node;
  EXPECT_EQ(init_colors(im.get(), &ring), -1);
  // The hook is global, so it gets a working allocator back before the test ends. The check above
  // is an EXPECT, not an ASSERT, so a failure there still reaches this line.
  canvas_alloc_node = [] { return new ColorNode{}; };
  EXPECT_EQ(diag.text(), "Fatal malloc error in init_colors.\n");
}

TEST(CanvasTest, WritePngToFile) {
  char path[] = "/tmp/kelp_canvas_testXXXXXX";
  // mkstemp rewrites the X characters in place, hence the writable array, and creates the file.
  // Only the name is needed, as write_png opens the path itself.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  GdImage im = create_graph(default_geometry());
  ColorRing ring;
  ASSERT_EQ(init_colors(im.get(), &ring), 0);
  ASSERT_EQ(write_png(std::move(im), path), 0);
  FILE* f = fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  unsigned char sig[8] = {};
  EXPECT_EQ(fread(sig, 1, 8, f), 8u);
  fclose(f);
  unlink(path);
  const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(memcmp(sig, png, 8), 0);
}

TEST(CanvasTest, WritePngToUnopenableFile) {
  DiagCapture diag;
  GdImage im = create_graph(default_geometry());
  EXPECT_EQ(write_png(std::move(im), "/nonexistent-dir/graph.png"), -1);
  EXPECT_EQ(diag.text(),
            "*** Cannot open output file /nonexistent-dir/graph.png: No such file or directory\n");
}

}  // namespace
