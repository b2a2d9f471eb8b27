// Tests of the percentile line: the stable sort by rate, the pick and the red line.
#include "plotter/percentile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "plotter/canvas.h"

namespace {

// A list of samples with the given rates, stamped 0, 1, 2, ... in list order.
struct Chain {
  // The vector gets its full size before any link is set, since a later reallocation would leave
  // every next pointer dangling. A copied Chain would still link into the nodes of the one it was
  // copied from.
  explicit Chain(const std::vector<float>& rates) : nodes(rates.size()) {
    for (size_t k = 0; k < rates.size(); k++) {
      nodes[k].rate = rates[k];
      nodes[k].timestamp = static_cast<int64_t>(k);
      nodes[k].next = k + 1 < rates.size() ? &nodes[k + 1] : nullptr;
    }
  }
  DataPoint* head() { return nodes.empty() ? nullptr : nodes.data(); }
  std::vector<DataPoint> nodes;
};

// Follows the links rather than the vector, whose storage order does not show how a sort relinked
// the nodes.
std::vector<float> rates_of(const DataPoint* p) {
  std::vector<float> r;
  for (; p != nullptr; p = p->next) r.push_back(p->rate);
  return r;
}

TEST(SortByRateTest, DescendingAndStable) {
  Chain c({1, 3, 2, 3, 1});
  DataPoint* head = sort_by_rate(c.head());
  // Stamps are the original list positions, so they tell equal rates apart: the 3s came from 1 and
  // 3 and the 1s from 0 and 4, which a stable descending sort gives as 1, 3, 2, 0, 4.
  std::vector<int64_t> order;
  for (const DataPoint* p = head; p != nullptr; p = p->next) order.push_back(p->timestamp);
  EXPECT_EQ(order, (std::vector<int64_t>{1, 3, 2, 0, 4}));
  EXPECT_EQ(sort_by_rate(nullptr), nullptr);
}

TEST(SortByRateTest, RelinksEveryLength) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> dist(-20, 20);
  for (int n : {1, 2, 3, 4, 5, 8, 17, 288, 1000}) {
    std::vector<float> rates(n);
    // With 41 possible values, the lists of 288 and 1000 must contain ties. Rates alone are
    // compared here, so a lost or repeated node shows up but a swap of equals does not.
    for (float& r : rates) r = static_cast<float>(dist(gen));
    Chain c(rates);
    DataPoint* head = sort_by_rate(c.head());
    std::vector<float> want = rates;
    std::stable_sort(want.begin(), want.end(), std::greater<float>());
    EXPECT_EQ(rates_of(head), want) << n;
  }
}

TEST(PercentilePointTest, Positions) {
  struct Row {
    int count;
    int percentile;
    float rate;  // rates are count, count-1, ..., 1 after the sort
  } rows[] = {
      {288, 95, 274},                     // 14 passed over: the 15th largest
      {10, 50, 5},                        // position 5: the 6th largest
      {10, 100, 10},  {10, 150, 10},      // position 0 or below: the largest
      {10, -10, 1},   {10, -1000000, 1},  // past the end: the smallest
      {1, 95, 1},
  };
  for (const Row& r : rows) {
    std::vector<float> rates;
    // Built ascending, so the sort has to reverse the list; afterwards position k holds count - k,
    // for example 288 - 14 = 274.
    for (int k = 1; k <= r.count; k++) rates.push_back(static_cast<float>(k));
    Chain c(rates);
    DataPoint* sorted = sort_by_rate(c.head());
    const DataPoint* pick = percentile_point(sorted, r.percentile);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->rate, r.rate) << r.count << " " << r.percentile;
  }
  EXPECT_EQ(percentile_point(nullptr, 95), nullptr);
}

TEST(PlotNthTest, FreshRedAcrossThePlotArea) {
  PlotGeometry geo{};
  geo.xplot = 500;
  geo.yplot = 150;
  geo.borderb = 70;
  geo.width = 570;
  geo.height = 240;
  GdImage owner(gdImageCreate(geo.width, geo.height));
  gdImagePtr im = owner.get();
  gdImageColorAllocate(im, 255, 255, 255);
  DataPoint sample{};
  // A height of 60 lands on image row 240 - 70 - 60 = 110.
  sample.y = 60;
  plot_Nth(im, geo, &sample);
  plot_Nth(im, geo, &sample);
  EXPECT_EQ(gdImageColorsTotal(im), 3);  // one red per line
  // In a palette image the first colour allocated has index 0 and is the background, so the zeros
  // expected around the line mean untouched white.
  const int red = gdImageGetPixel(im, 50, 110);
  EXPECT_EQ(gdImageRed(im, red), 255);
  EXPECT_EQ(gdImageGreen(im, red), 0);
  for (int x = 50; x <= 550; x++) EXPECT_EQ(gdImageGetPixel(im, x, 110), red) << x;
  EXPECT_EQ(gdImageGetPixel(im, 49, 110), 0);
  EXPECT_EQ(gdImageGetPixel(im, 551, 110), 0);
  EXPECT_EQ(gdImageGetPixel(im, 300, 109), 0);
}

}  // namespace
