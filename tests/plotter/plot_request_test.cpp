// Tests of the request's slots (tables and ids past them are counted and
// reported once per request) and of its defaults and image size.
#include "plotter/plot_request.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/plotter/diag_capture.h"

namespace {

// Every reader starts from the defaults: a 500 x 150 plot area with a band of
// 70 below it in a 570 x 240 image, units "bps", factor 1.
TEST(RequestStart, DefaultsAndImageSize) {
  PlotRequest req{};
  req.factor = 9;
  PlotGeometry geo{};
  geo.xplot = 1;
  geo.units = "x";
  request_start(&req, &geo);
  EXPECT_EQ(req.factor, 1);
  EXPECT_STREQ(geo.units, "bps");
  geo.end = 1234;
  request_finish(&geo);
  EXPECT_EQ(geo.width, 570);
  EXPECT_EQ(geo.height, 240);
  EXPECT_EQ(geo.timeoffset, 1234);
  const struct {
    int32_t xplot, yplot, borderb, width, height;
  } sizes[] = {{10, 5, 0, 80, 25}, {600, 200, 90, 670, 310}, {4096, 4096, 1024, 4166, 5140}};
  for (const auto& c : sizes) {
    geo.xplot = c.xplot;
    geo.yplot = c.yplot;
    geo.borderb = c.borderb;
    request_finish(&geo);
    EXPECT_EQ(geo.width, c.width) << c.xplot;
    EXPECT_EQ(geo.height, c.height) << c.yplot << " " << c.borderb;
  }
}

TEST(RequestDropsTest, ReportedOncePerKindWithTheirCount) {
  struct Row {
    int tables;
    int iids;
    const char* report;
  } rows[] = {
      {3, 5, ""},
      {4, 5, "Ignoring table t4: at most 3 tables.\n"},
      {3, 6, "Ignoring interface id 106: at most 5 ids.\n"},
      {5, 7,
       "Ignoring table t4 and 1 more: at most 3 tables.\n"
       "Ignoring interface id 106 and 1 more: at most 5 ids.\n"},
      {3, 170001, "Ignoring interface id 106 and 169995 more: at most 5 ids.\n"},
  };
  static const char* const kNames[] = {"t1", "t2", "t3", "t4", "t5"};
  for (const Row& r : rows) {
    PlotRequest req{};
    PlotGeometry geo{};
    request_start(&req, &geo);
    DiagCapture cap;
    for (int k = 0; k < r.tables; k++) request_add_table(&req, kNames[k % 5], nullptr);
    for (int k = 1; k <= r.iids; k++) request_add_iid(&req, 100 + k);
    EXPECT_EQ(cap.text(), "") << "nothing before the report";
    request_report_dropped_tables(req);
    request_report_dropped_iids(req);
    EXPECT_EQ(cap.text(), r.report) << r.tables << " " << r.iids;
    EXPECT_EQ(req.ntables, 3);
    EXPECT_EQ(req.niids, 5);
    EXPECT_STREQ(req.tables[2], "t3");
    EXPECT_EQ(req.iids[4], 105);
  }
}

}  // namespace
