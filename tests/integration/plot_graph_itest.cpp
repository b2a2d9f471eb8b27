// Graphs drawn by the real kelpplot from rows in the private MariaDB: the empty
// canvas pixel by pixel, series lines at the computed image coordinates, fill,
// impulses, zero runs, legend swatches, percentile line, series order, the
// colour ring, CGI output and the failure exits.
#include <gd.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace {

struct ImageFree {
  void operator()(gdImagePtr im) const { gdImageDestroy(im); }
};
using Image = std::unique_ptr<gdImage, ImageFree>;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb kPage{235, 235, 235};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGrey{194, 194, 194};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kRing[10] = {{0, 235, 12},   {0, 94, 255},   {255, 0, 0},    {255, 255, 0},
                           {255, 185, 15}, {255, 52, 179}, {138, 43, 226}, {95, 158, 160},
                           {173, 255, 47}, {139, 121, 94}};

constexpr int64_t kDay = 86400;
constexpr const char* kPngSignature = "\x89PNG\r\n\x1a\n";

// The kelpplot under test: in KELP_BIN_DIR, or beside this test executable
// (both land in <build>/bin).
std::string kelpplot() {
  if (!bin_dir().empty()) return bin_dir() + "/kelpplot";
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "kelpplot";
}

Rgb pixel(gdImagePtr im, int x, int y) {
  const int c = gdImageGetPixel(im, x, y);
  return {gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c)};
}

Image decode(const std::string& png) {
  return Image(
      gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data())));
}

// Image coordinates of a sample by the plotter's mapping: the time offset d
// from the origin and the rate, for the default 500 x 150 plot area.
int image_x(int64_t d, int32_t xmax) {
  const float scale = 500.0f / static_cast<float>(xmax);
  return static_cast<int>(static_cast<double>(static_cast<float>(d) * scale) + 0.5) + 50;
}
int image_y(float rate, float ymax) {
  const float scale = 150.0f / ymax;
  return 170 - static_cast<int>(static_cast<double>(rate * scale) + 0.5);
}

class PlotGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    conf_ = dir_.file("kelp.conf");
    ASSERT_EQ(write_file(conf_,
                         "Interval\t300\nHighSkewSlop\t3.0\nLowSkewSlop\t0.5\nDB_Host\tlocalhost\n"
                         "DB_Database\tkelp\nDB_User\tsnmp\nDB_Pass\tsnmp\n"),
              0);
    prefix_ = "draw_itest_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    for (const std::string& t : tables_) run_sql("DROP TABLE IF EXISTS `" + t + "`");
  }

  // A fresh data table of this test; returns its name.
  std::string table(const std::string& suffix) {
    const std::string name = prefix_ + suffix;
    run_sql("DROP TABLE IF EXISTS `" + name + "`");
    EXPECT_EQ(run_sql("CREATE TABLE `" + name +
                      "` (id INT NOT NULL, dtime DATETIME NOT NULL, counter BIGINT UNSIGNED NOT "
                      "NULL, KEY (id, dtime))"),
              0);
    tables_.push_back(name);
    return name;
  }

  // Rows of `id` at begin + 300 k for k = 1..n with counter(k).
  void rows(const std::string& t, int id, int64_t begin, int n,
            const std::function<int64_t(int)>& counter) {
    std::string sql = "INSERT INTO `" + t + "` VALUES ";
    for (int k = 1; k <= n; k++) {
      if (k > 1) sql += ",";
      sql += "(" + std::to_string(id) + ",FROM_UNIXTIME(" + std::to_string(begin + 300 * k) + ")," +
             std::to_string(counter(k)) + ")";
    }
    ASSERT_EQ(run_sql(sql), 0);
  }

  // Runs kelpplot with `args` and the test's configuration; the image into png_.
  RunResult plot(std::vector<std::string> args, const RunOptions& opt = {}) {
    std::vector<std::string> all = {"-c", conf_, "-o", dir_.file("graph.png")};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = run_program(kelpplot(), all, opt);
    png_ = decode(read_file(dir_.file("graph.png")));
    return r;
  }

  // A span of one day that ended an hour ago: the current time lies past the plot.
  static int64_t past_begin() { return static_cast<int64_t>(time(nullptr)) - kDay - 3600; }

  TempDir dir_;
  std::string conf_;
  std::string prefix_;
  std::vector<std::string> tables_;
  Image png_;
};

// Every pixel of the column (or row) between `from` and `to`, leaving out
// `skip` positions, shows the grid style: one grey pixel, two white ones.
void expect_dotted(gdImagePtr im, bool vertical, int at, int from, int to,
                   const std::vector<int>& skip) {
  auto color = [&](int p) { return vertical ? pixel(im, at, p) : pixel(im, p, at); };
  int phase = -1;
  for (int p = from; p <= to && phase < 0; p++)
    if (color(p) == kGrey) phase = p % 3;
  ASSERT_GE(phase, 0) << "no grid pixel on " << at;
  for (int p = from; p <= to; p++) {
    if (std::find(skip.begin(), skip.end(), p) != skip.end()) continue;
    EXPECT_EQ(color(p), p % 3 == phase ? kGrey : kWhite)
        << (vertical ? "x " : "y ") << at << " at " << p;
  }
}

TEST_F(PlotGraphTest, EmptyCanvas) {
  RunResult r = plot({"1000", "2000"});
  ASSERT_TRUE(r.exited) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  EXPECT_EQ(gdImageSX(im), 570);
  EXPECT_EQ(gdImageSY(im), 240);
  EXPECT_TRUE(gdImageGetInterlaced(im));
  EXPECT_FALSE(gdImageTrueColor(im));
  // Page colour, bevel: grey edges above and left, black below and right.
  EXPECT_EQ(pixel(im, 20, 230), kPage);
  EXPECT_EQ(pixel(im, 300, 10), kPage);
  for (int x : {0, 300, 568}) EXPECT_EQ(pixel(im, x, 0), kGrey) << x;
  for (int x : {1, 300, 567}) EXPECT_EQ(pixel(im, x, 1), kGrey) << x;
  for (int y : {0, 120, 238}) {
    EXPECT_EQ(pixel(im, 0, y), kGrey) << y;
    EXPECT_EQ(pixel(im, 1, y + 1 > 237 ? 237 : y + 1), kGrey) << y;
  }
  for (int y : {1, 120, 239}) EXPECT_EQ(pixel(im, 569, y), kBlack) << y;
  for (int y : {2, 120, 238}) EXPECT_EQ(pixel(im, 568, y), kBlack) << y;
  for (int x : {1, 300, 569}) EXPECT_EQ(pixel(im, x, 239), kBlack) << x;
  for (int x : {2, 300, 568}) EXPECT_EQ(pixel(im, x, 238), kBlack) << x;
  // White plot area, dotted grid in the one-on two-off style.
  EXPECT_EQ(pixel(im, 75, 35), kWhite);
  const std::vector<int> rows = {50, 80, 110, 140};
  const std::vector<int> columns = {100, 150, 200, 250, 300, 350, 400, 450, 500};
  for (int x : columns) expect_dotted(im, true, x, 21, 169, rows);
  for (int y : rows) expect_dotted(im, false, y, 51, 549, columns);
  for (int x = 51; x < 100; x++) EXPECT_EQ(pixel(im, x, 65), kWhite) << x;
  // The black frame over the last grid line of each direction, and the red arrow.
  for (int x : {50, 300, 540}) {
    EXPECT_EQ(pixel(im, x, 20), kBlack) << x;
    EXPECT_EQ(pixel(im, x, 170), kBlack) << x;
  }
  for (int y : {20, 100, 165}) {
    EXPECT_EQ(pixel(im, 50, y), kBlack) << y;
    EXPECT_EQ(pixel(im, 550, y), kBlack) << y;
  }
  for (int x : {548, 550, 552}) EXPECT_EQ(pixel(im, x, 170), kRed) << x;
  EXPECT_EQ(pixel(im, 548, 166), kRed);
  EXPECT_EQ(pixel(im, 548, 174), kRed);
  EXPECT_EQ(pixel(im, 553, 170), kPage);
}

TEST_F(PlotGraphTest, OddPlotSizeKeepsTheLastGridLineShort) {
  RunResult r = plot({"-m", "505", "-n", "152", "1000", "2000"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  EXPECT_EQ(gdImageSX(im), 575);
  EXPECT_EQ(gdImageSY(im), 242);
  // The last vertical line at 550 is dotted, five pixels short of the frame at 555;
  // the last horizontal one at 170, two pixels above the frame at 172.
  expect_dotted(im, true, 550, 21, 169, {50, 80, 110, 140, 170});
  expect_dotted(im, false, 170, 51, 552, {100, 150, 200, 250, 300, 350, 400, 450, 500, 550});
  for (int y : {21, 100, 160}) EXPECT_EQ(pixel(im, 555, y), kBlack) << y;
  for (int x : {51, 300, 540}) EXPECT_EQ(pixel(im, x, 172), kBlack) << x;
  for (int y = 21; y < 166; y++)  // no vertical line right of 550 (the rows do cross it)
    if ((y - 20) % 30 != 0) {
      EXPECT_EQ(pixel(im, 553, y), kWhite) << y;
    }
}

TEST_F(PlotGraphTest, SeriesLineAtItsComputedCoordinates) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  // Rate 100 (30000 per 300 s) except one sample at 300: ymax 300.
  rows(t, 1, begin, 250, [](int k) { return k == 144 ? 90000 : 30000; });
  RunResult r = plot({"-t", t, "-i", "1", std::to_string(begin), std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  const int y = image_y(100, 300);
  ASSERT_EQ(y, 120);
  // The first segment starts at the left edge, at the first sample's height.
  const int x1 = image_x(300, kDay);
  ASSERT_EQ(x1, 52);
  for (int x = 51; x <= x1; x++) EXPECT_EQ(pixel(im, x, y), kRing[0]) << x;
  for (int k : {1, 2, 50, 100, 143, 145, 200, 250})
    EXPECT_EQ(pixel(im, image_x(300 * k, kDay), y), kRing[0]) << k;
  int spike = 0;  // the line up to the one sample at 300 and down again
  for (int x = image_x(300 * 143, kDay); x <= image_x(300 * 145, kDay); x++)
    spike += pixel(im, x, image_y(250, 300)) == kRing[0];
  EXPECT_GE(spike, 2);
  // The span ended in the past: no extension right of the last sample.
  for (int x = image_x(300 * 250, kDay) + 1; x < 550; x++)
    EXPECT_NE(pixel(im, x, y), kRing[0]) << x;
  // Legend swatch of row 0 at (40, yplot + 57) to (47, yplot + 64), outlined in black.
  EXPECT_EQ(pixel(im, 43, 210), kRing[0]);
  EXPECT_EQ(pixel(im, 40, 207), kBlack);
  EXPECT_EQ(pixel(im, 47, 214), kBlack);
  EXPECT_EQ(pixel(im, 43, 220), kPage);  // no second row
}

TEST_F(PlotGraphTest, ExtensionToTheCurrentTime) {
  const std::string t = table("");
  const int64_t end = static_cast<int64_t>(time(nullptr));
  const int64_t begin = end - kDay;
  rows(t, 1, begin, 250, [](int k) { return k == 144 ? 90000 : 30000; });
  RunResult r = plot({"-vv", "-t", t, "-i", "1", std::to_string(begin), std::to_string(end)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  EXPECT_NE(r.err.find("Extending plot to current time "), std::string::npos) << r.err;
  for (int x = image_x(300 * 250, kDay); x <= 549; x++)
    EXPECT_EQ(pixel(png_.get(), x, 120), kRing[0]) << x;
}

TEST_F(PlotGraphTest, FilledFirstSeriesAndSecondLine) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  rows(t, 1, begin, 250, [](int k) { return k == 144 ? 90000 : 30000; });  // rate 100
  rows(t, 2, begin, 250, [](int) { return 60000; });                       // rate 200
  RunResult r = plot(
      {"-l", "-t", t, "-i", "1", "-i", "2", std::to_string(begin), std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  const int x = image_x(300 * 60, kDay);
  for (int y = image_y(100, 300); y < 170; y++) EXPECT_EQ(pixel(im, x, y), kRing[0]) << y;
  EXPECT_EQ(pixel(im, x, image_y(200, 300)), kRing[1]);
  for (int y = image_y(200, 300) + 1; y < image_y(100, 300); y++)
    EXPECT_NE(pixel(im, x, y), kRing[1]) << y;  // the second line is not filled
  EXPECT_EQ(pixel(im, 43, 210), kRing[0]);
  EXPECT_EQ(pixel(im, 43, 220), kRing[1]);
}

TEST_F(PlotGraphTest, Impulses) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  // Hourly rows, gauge-like values 10 and 20: ymax 21 (the 1.05 factor).
  std::string sql = "INSERT INTO `" + t + "` VALUES ";
  for (int k = 1; k <= 23; k++)
    sql += std::string(k > 1 ? "," : "") + "(1,FROM_UNIXTIME(" + std::to_string(begin + 3600 * k) +
           ")," + (k == 12 ? "20" : "10") + ")";
  ASSERT_EQ(run_sql(sql), 0);
  RunResult r =
      plot({"-p", "-t", t, "-i", "1", std::to_string(begin), std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  const int top = image_y(10, 21.0f);
  for (int k : {1, 5, 20}) {
    const int x = image_x(3600 * k, kDay);
    for (int y = top; y < 170; y++) EXPECT_EQ(pixel(im, x, y), kRing[0]) << k << " " << y;
    EXPECT_NE(pixel(im, x, top - 1), kRing[0]) << k;
    EXPECT_NE(pixel(im, x + 5, top + 10), kRing[0]) << k;  // nothing between the bars
  }
  const int x12 = image_x(3600 * 12, kDay);
  EXPECT_EQ(pixel(im, x12, image_y(20, 21.0f)), kRing[0]);
}

TEST_F(PlotGraphTest, ZeroRunsAreNotDrawn) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  rows(t, 1, begin, 250, [](int k) { return k > 100 && k <= 150 ? 0 : 30000; });
  RunResult r =
      plot({"-vvv", "-t", t, "-i", "1", std::to_string(begin), std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  const int y = image_y(100, 100);
  ASSERT_EQ(y, 20);
  // One drop to the first zero point, one rise from the last; nothing in between.
  const int x101 = image_x(300 * 101, kDay), x150 = image_x(300 * 150, kDay);
  for (int x = x101 + 1; x < x150; x++)
    for (int yy = 21; yy <= 169; yy++) EXPECT_NE(pixel(im, x, yy), kRing[0]) << x << "," << yy;
  EXPECT_EQ(pixel(im, x101, 169), kRing[0]);
  EXPECT_EQ(pixel(im, x150, 169), kRing[0]);
  // 250 samples, of which the 49 zeros after the first zero draw nothing.
  size_t traces = 0;
  for (size_t p = 0; (p = r.err.find("  Plotting from (", p)) != std::string::npos; p++) traces++;
  EXPECT_EQ(traces, 201u);
}

TEST_F(PlotGraphTest, PercentileLineAtThe15thLargestOf288) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  rows(t, 1, begin, 288, [](int k) { return 300 * k; });  // rates k; the first copies 2
  RunResult r = plot({"-d", "95", "-vvv", "-t", t, "-i", "1", std::to_string(begin),
                      std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_TRUE(png_);
  const int y = image_y(274, 288);
  ASSERT_EQ(y, 27);
  for (int x = 51; x <= 549; x++) EXPECT_EQ(pixel(png_.get(), x, y), kRed) << x;
  EXPECT_NE(pixel(png_.get(), 60, y - 1), kRed);
  EXPECT_NE(pixel(png_.get(), 60, y + 1), kRed);
  EXPECT_NE(r.err.find("95th rate: 274.000 y-coord: 143\n"), std::string::npos);
}

TEST_F(PlotGraphTest, TwoTablesTwoIdsInSlotOrder) {
  const std::string a = table("_a"), b = table("_b");
  const int64_t begin = past_begin();
  rows(a, 1, begin, 250, [](int) { return 30000; });                         // rate 100
  rows(a, 2, begin, 250, [](int) { return 60000; });                         // 200
  rows(b, 1, begin, 250, [](int) { return 90000; });                         // 300
  rows(b, 2, begin, 250, [](int k) { return k == 200 ? 240000 : 120000; });  // 400, once 800
  RunResult r = plot({"-b", "100", "-t", a, "-t", b, "-i", "1", "-i", "2", std::to_string(begin),
                      std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  const float rates[4] = {100, 200, 300, 400};
  const int x = image_x(300 * 60, kDay);
  for (int n = 0; n < 4; n++) {
    EXPECT_EQ(pixel(png_.get(), x, image_y(rates[n], 800)), kRing[n]) << n;
    EXPECT_EQ(pixel(png_.get(), 43, 210 + 10 * n), kRing[n]) << n;
  }
}

TEST_F(PlotGraphTest, IdWithoutRowsSkipsItsColour) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  rows(t, 1, begin, 250, [](int) { return 30000; });
  rows(t, 2, begin, 250, [](int k) { return k == 200 ? 120000 : 60000; });  // 200, once 400
  RunResult r = plot({"-b", "100", "-t", t, "-i", "1", "-i", "99", "-i", "2", std::to_string(begin),
                      std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  const int x = image_x(300 * 60, kDay);
  EXPECT_EQ(pixel(png_.get(), x, image_y(100, 400)), kRing[0]);
  EXPECT_EQ(pixel(png_.get(), x, image_y(200, 400)), kRing[2]);
  EXPECT_EQ(pixel(png_.get(), 43, 210), kRing[0]);
  EXPECT_EQ(pixel(png_.get(), 43, 220), kRing[2]);
  EXPECT_EQ(pixel(png_.get(), 43, 230), kPage);  // two rows only
}

TEST_F(PlotGraphTest, AggregatedTablesFilled) {
  const std::string a = table("_a"), b = table("_b"), c = table("_c");
  const int64_t begin = past_begin();
  rows(a, 1, begin, 250, [](int) { return 30000; });  // rate 100
  rows(a, 2, begin, 250, [](int) { return 60000; });  // 200: sums of 300
  rows(b, 2, begin, 250, [](int) { return 60000; });  // 200; no rows for the first id
  rows(c, 1, begin, 250, [](int k) { return k == 144 ? 300000 : 30000; });  // 100, once 1000
  RunResult r = plot({"-v", "-a", "-l", "-t", a, "-t", b, "-t", c, "-i", "1", "-i", "2",
                      std::to_string(begin), std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  const int x = image_x(300 * 60, kDay);
  // Table a's sums, filled; table b's sums are its second id's samples (no
  // sample of a table is dropped), filled over a's; c filled over both.
  EXPECT_EQ(pixel(im, x, image_y(300, 1000)), kRing[0]);
  EXPECT_NE(pixel(im, x, image_y(300, 1000) - 1), kRing[0]);
  EXPECT_EQ(pixel(im, x, 135), kRing[0]);
  EXPECT_EQ(pixel(im, x, image_y(200, 1000)), kRing[1]);
  EXPECT_NE(pixel(im, x, image_y(200, 1000) - 1), kRing[1]);
  EXPECT_EQ(pixel(im, x, 150), kRing[1]);
  EXPECT_EQ(pixel(im, x, image_y(100, 1000)), kRing[2]);
  EXPECT_EQ(pixel(im, x, 165), kRing[2]);
  EXPECT_EQ(pixel(im, 43, 210), kRing[0]);
  EXPECT_EQ(pixel(im, 43, 220), kRing[1]);
  EXPECT_EQ(pixel(im, 43, 230), kRing[2]);
  EXPECT_EQ(r.err.find("Legend row"), std::string::npos) << r.err;
}

// The rates of the samples of the first "Dumping data:" trace after `from`.
std::vector<double> dumped_rates(const std::string& err, const std::string& from) {
  std::vector<double> rates;
  size_t at = err.find(from);
  if (at == std::string::npos) return rates;
  at = err.find("Dumping data:\n", at);
  if (at == std::string::npos) return rates;
  at += 14;
  while (err.compare(at, 3, "  [") == 0) {
    const size_t rate = err.find("Rate: ", at);
    const size_t end = err.find('\n', at);
    if (rate == std::string::npos || end == std::string::npos || rate > end) break;
    rates.push_back(strtod(err.c_str() + rate + 6, nullptr));
    at = end + 1;
  }
  return rates;
}

// The loopback at 104, 141 and 235 Mbit/s (bytes stored, -f 8) and an idle
// interface with one row 200 s after the loopback's last: every loopback
// sample stays in the sum, and the idle row's column adds the loopback's
// latest rate. (The sums were drawn as 104, 104, 104.)
TEST_F(PlotGraphTest, AggregateSumKeepsEveryPart) {
  const std::string t = table("");
  // The loopback's speed of 470 Mbit/s scales the y axis (-y), keeping the
  // sums off the frame.
  const int lo = 430000 + static_cast<int>(getpid() % 10000) * 2, idle = lo + 1;
  ASSERT_EQ(run_sql("REPLACE INTO `interface` (id, speed) VALUES (" + std::to_string(lo) +
                    ", 470000000)"),
            0);
  const int64_t begin = past_begin();
  const double mbit[] = {104, 104, 141, 235};  // the first rate repeats the second
  rows(t, lo, begin, 4, [&](int k) { return static_cast<int64_t>(mbit[k - 1] * 1e6 * 300 / 8); });
  ASSERT_EQ(run_sql("INSERT INTO `" + t + "` VALUES (" + std::to_string(idle) + ",FROM_UNIXTIME(" +
                    std::to_string(begin + 1400) + "),0)"),
            0);
  const std::vector<std::string> args = {"-a", "-y", "-f", "8", "-t", t,
                                         "-i", std::to_string(lo), "-i", std::to_string(idle),
                                         std::to_string(begin), std::to_string(begin + kDay)};
  RunResult r = plot(args);
  ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  const float ymax = 470e6f;
  EXPECT_EQ(pixel(im, image_x(900, kDay), image_y(141e6f, ymax)), kRing[0]);
  EXPECT_EQ(pixel(im, image_x(1200, kDay), image_y(235e6f, ymax)), kRing[0]);
  EXPECT_EQ(pixel(im, image_x(1400, kDay), image_y(235e6f, ymax)), kRing[0]);
  EXPECT_NE(pixel(im, image_x(1200, kDay), image_y(104e6f, ymax)), kRing[0]);
  EXPECT_NE(pixel(im, image_x(900, kDay), image_y(104e6f, ymax)), kRing[0]);
  EXPECT_EQ(pixel(im, 43, 210), kRing[0]);  // the AVG legend row
  // With a percentile line: it lies at the largest sum, and the percentile
  // pass dumps the sums it sorted (largest first).
  std::vector<std::string> with_line = {"-vvv", "-d", "95"};
  with_line.insert(with_line.end(), args.begin(), args.end());
  r = plot(with_line);
  run_sql("DELETE FROM `interface` WHERE id=" + std::to_string(lo));
  ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
  ASSERT_TRUE(png_);
  EXPECT_EQ(pixel(png_.get(), image_x(600, kDay), image_y(235e6f, ymax)), kRed);
  std::vector<double> sums = dumped_rates(r.err, "Sorted elements of table 0:\n");
  const size_t at = r.err.find("Sorted elements");
  ASSERT_EQ(sums.size(), 5u) << (at != std::string::npos ? r.err.substr(at, 800) : r.err);
  const double want[] = {235e6, 235e6, 141e6, 104e6, 104e6};
  for (size_t k = 0; k < sums.size(); k++) EXPECT_NEAR(sums[k], want[k], 64) << k;
}

// A span without rows falls back to the id's newest row; when that row lies
// after the end or before the begin it keeps its legend row but draws
// nothing in the image: no line, no bar, no extension, no percentile line.
TEST_F(PlotGraphTest, FallbackRowOutsideTheSpanIsNotDrawn) {
  const int64_t begin = past_begin();
  struct Row {
    const char* what;
    int64_t at;  // the one row's time
    std::vector<std::string> mode;
  } rows[] = {
      {"gauge, row days after the end", begin + 4 * kDay, {"-g"}},
      {"impulses, row days after the end", begin + 4 * kDay, {"-p"}},
      {"gauge, row before the begin", begin - 5 * kDay, {"-g"}},
      {"rates, row before the begin", begin - 5 * kDay, {}},
      {"aggregate gauge, row after the end", begin + 4 * kDay, {"-a", "-g"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string t = table("");
    ASSERT_EQ(run_sql("INSERT INTO `" + t + "` VALUES (1,FROM_UNIXTIME(" + std::to_string(row.at) +
                      "),7400000)"),
              0);
    std::vector<std::string> args = row.mode;
    for (const std::string& a : {std::string("-d"), std::string("95"), std::string("-t"), t,
                                 std::string("-i"), std::string("1"), std::to_string(begin),
                                 std::to_string(begin + kDay)})
      args.push_back(a);
    RunResult r = plot(args);
    run_sql("DROP TABLE IF EXISTS `" + t + "`");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(png_);
    gdImagePtr im = png_.get();
    int series_ink = 0, red_ink = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 570; x++) {
        const bool swatch = x >= 40 && x <= 47 && y >= 207 && y <= 214;
        const bool arrow = x >= 548 && x <= 552 && y >= 166 && y <= 174;
        if (!swatch && pixel(im, x, y) == kRing[0]) series_ink++;
        if (!arrow && pixel(im, x, y) == kRed) red_ink++;
      }
    EXPECT_EQ(series_ink, 0);
    EXPECT_EQ(red_ink, 0);
    // Per-series mode keeps the legend row with the figures of that row.
    const bool aggregate = !row.mode.empty() && row.mode[0] == "-a";
    EXPECT_EQ(pixel(im, 43, 210), aggregate ? kPage : kRing[0]);
  }
}

TEST_F(PlotGraphTest, LegendRowsBelowTheImageAreReported) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  for (int id = 1; id <= 4; id++) rows(t, id, begin, 20, [](int) { return 30000; });
  RunResult r = plot({"-v", "-t", t, "-i", "1", "-i", "2", "-i", "3", "-i", "4",
                      std::to_string(begin), std::to_string(begin + kDay)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("  Legend row 2 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  Legend row 3 (" + t.substr(0, 15) +
                       ") does not fit below the plot (bottom border 70).\n"),
            std::string::npos)
      << r.err;
}

TEST_F(PlotGraphTest, SpeedScaleWithoutRowsKeepsItsValueLabels) {
  // Interface `iid` has a speed of 5 Mbit/s; graph A has no row for it, graph
  // B one old row (drawn from the last-row query). The value and unit labels
  // left of the plot area depend only on the speed, so they must be equal.
  const std::string t = table("");
  const int iid = 420000 + static_cast<int>(getpid() % 10000);
  ASSERT_EQ(
      run_sql("REPLACE INTO `interface` (id, speed) VALUES (" + std::to_string(iid) + ", 5000000)"),
      0);
  const int64_t begin = past_begin();
  const std::vector<std::string> args = {"-y",
                                         "-t",
                                         t,
                                         "-i",
                                         std::to_string(iid),
                                         std::to_string(begin),
                                         std::to_string(begin + kDay)};
  RunResult r = plot(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Image without_rows = std::move(png_);
  rows(t, iid, begin - 30 * kDay, 1, [](int) { return 30000; });
  r = plot(args);
  run_sql("DELETE FROM `interface` WHERE id=" + std::to_string(iid));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(without_rows);
  ASSERT_TRUE(png_);
  int ink = 0;
  for (int y = 2; y < 170; y++)
    for (int x = 2; x < 49; x++) {
      EXPECT_EQ(pixel(without_rows.get(), x, y), pixel(png_.get(), x, y)) << x << "," << y;
      ink += pixel(png_.get(), x, y) == kBlack;
    }
  EXPECT_GT(ink, 50);  // labels were drawn
}

TEST_F(PlotGraphTest, EleventhSeriesTakesTheFirstColourAgain) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  for (int id = 1; id <= 5; id++) rows(t, id, begin, 20, [](int) { return 30000; });
  std::vector<std::string> args = {"-b", "200", "-t", t, "-t", t, "-t", t};
  for (int id = 1; id <= 5; id++) {
    args.push_back("-i");
    args.push_back(std::to_string(id));
  }
  args.push_back(std::to_string(begin));
  args.push_back(std::to_string(begin + kDay));
  RunResult r = plot(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  for (int row = 0; row < 15; row++)
    EXPECT_EQ(pixel(png_.get(), 43, 210 + 10 * row), kRing[row % 10]) << row;
}

TEST_F(PlotGraphTest, CgiRequestWritesHeaderThenPng) {
  const std::string t = table("");
  const int64_t begin = past_begin();
  rows(t, 1, begin, 250, [](int k) { return k == 144 ? 90000 : 30000; });
  // CGI mode searches kelp.conf from the working directory.
  RunOptions opt;
  opt.cwd = dir_.path();
  opt.env = {{"SERVER_NAME", "localhost"},
             {"REQUEST_METHOD", "GET"},
             {"QUERY_STRING", "t1=" + t + "&iid=1&begin=" + std::to_string(begin) +
                                  "&end=" + std::to_string(begin + kDay) + "&title=Test"}};
  RunResult r = run_program(kelpplot(), {}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string header = "Content-type: image/png\n\n";
  ASSERT_GT(r.out.size(), header.size() + 8);
  EXPECT_EQ(r.out.substr(0, header.size()), header);
  EXPECT_EQ(r.out.substr(header.size(), 8), kPngSignature);
  Image im = decode(r.out.substr(header.size()));
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), 570);
  EXPECT_EQ(pixel(im.get(), image_x(300 * 60, kDay), image_y(100, 300)), kRing[0]);
  EXPECT_EQ(pixel(im.get(), 43, 210), kRing[0]);
}

TEST_F(PlotGraphTest, FailureExits) {
  // An output file that cannot be opened: the message, status 255.
  RunResult r =
      run_program(kelpplot(), {"-c", conf_, "-o", "/nonexistent-dir/g.png", "1000", "2000"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err,
            "*** Cannot open output file /nonexistent-dir/g.png: No such file or directory\n");
  // A refused database login.
  const std::string bad = dir_.file("bad.conf");
  ASSERT_EQ(
      write_file(bad, "DB_Host\tlocalhost\nDB_Database\tkelp\nDB_User\tsnmp\nDB_Pass\twrong\n"), 0);
  r = run_program(kelpplot(), {"-c", bad, "-o", dir_.file("x.png"), "1000", "2000"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("** Database error - check configuration.\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir_.file("x.png")), "");
}

}  // namespace

// -r draws only where rows were taken: nothing left of a series' first row,
// none across a gap of more than HighSkewSlop x Interval, no extension from a
// row older than that; the legend band is the same image as without -r.
TEST_F(PlotGraphTest, MeasuredDrawingLeavesUnmeasuredTimeBlank) {
  const std::string t = table("");
  const int64_t end = static_cast<int64_t>(time(nullptr));
  const int64_t begin = end - kDay;
  // Rows from 6 h into the span for 6 h, then none for 6 h, then 3 h more,
  // the last one 3 h before now: rate 100 but for one sample at 300 (ymax 300).
  rows(t, 1, begin + 6 * 3600, 72, [](int k) { return k == 36 ? 90000 : 30000; });
  rows(t, 1, begin + 18 * 3600, 36, [](int) { return 30000; });
  const std::vector<std::string> args = {"-t", t, "-i", "1", std::to_string(begin),
                                         std::to_string(end)};
  ASSERT_EQ(plot(args).exit_code, 0);
  ASSERT_TRUE(png_);
  Image plain = std::move(png_);
  std::vector<std::string> measured = {"-r"};
  measured.insert(measured.end(), args.begin(), args.end());
  RunResult r = plot(measured);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(png_);
  gdImagePtr im = png_.get();
  const int y = image_y(100, 300);
  const int spike = image_x(6 * 3600 + 300 * 36, kDay);
  const auto near_spike = [&](int x) { return x >= spike - 1 && x <= spike + 1; };
  const int first = image_x(6 * 3600 + 300, kDay), last1 = image_x(12 * 3600, kDay);
  const int second = image_x(18 * 3600 + 300, kDay), last2 = image_x(21 * 3600, kDay);
  // In the default drawing the first rate reaches back to the left edge and the gap is bridged.
  for (int x : {51, first - 5, last1 + 5, second - 5, 549})
    EXPECT_EQ(pixel(plain.get(), x, y), kRing[0]) << x;
  for (int x = 51; x < first; x++) EXPECT_NE(pixel(im, x, y), kRing[0]) << x;
  for (int x = first; x <= last1; x++) {
    if (near_spike(x)) continue;
    EXPECT_EQ(pixel(im, x, y), kRing[0]) << x;
  }
  for (int x = last1 + 1; x < second; x++) EXPECT_NE(pixel(im, x, y), kRing[0]) << x;
  for (int x = second; x <= last2; x++) EXPECT_EQ(pixel(im, x, y), kRing[0]) << x;
  for (int x = last2 + 1; x < 550; x++) EXPECT_NE(pixel(im, x, y), kRing[0]) << x;
  // Below the plot area (labels and legend) the two images are the same.
  int differ = 0;
  for (int yy = 175; yy < 240; yy++)
    for (int x = 0; x < 570; x++) differ += !(pixel(im, x, yy) == pixel(plain.get(), x, yy));
  EXPECT_EQ(differ, 0);
}
