// Tests of the plotter's JSON answer: the points of a series with gaps and
// bunching, numbers, and the answer's text for a small run.
#include "plotter/plot_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Sample {
  int64_t time;
  float rate;
};

// Returning the local vector elides or moves it, which keeps its heap buffer, so the links between
// nodes stay valid in the caller. A copy of the result would link into the original.
std::vector<DataPoint> chain(const std::vector<Sample>& samples) {
  std::vector<DataPoint> nodes(samples.size(), DataPoint{});
  for (size_t k = 0; k < nodes.size(); k++) {
    nodes[k].timestamp = samples[k].time;
    nodes[k].rate = samples[k].rate;
    nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
  }
  return nodes;
}

// Points as text, "t:r" or "t:null", for readable rows.
std::string points_text(const std::vector<JsonPoint>& points) {
  std::string out;
  for (const JsonPoint& p : points) {
    if (!out.empty()) out += " ";
    out += std::to_string(p.time) + ":" + (p.gap ? "null" : json_number(p.rate));
  }
  return out;
}

// The gap bound is 900 s throughout. From 600 to 1500 is exactly 900 and stays joined; 600 to 1501
// is 901, so a null goes in at (600 + 1501) / 2, cut to 1050.
TEST(JsonPointsTest, GapsAndBunches) {
  struct Row {
    const char* name;
    std::vector<Sample> samples;
    // With 0, each sample keeps its own point. Five samples and a bound of 3 give bunches of two:
    // 1 and 5, 2 and 1, then 7 alone. Gaps can push the answer past the bound, as in the last row,
    // where a bound of 2 yields four points.
    size_t max_points;
    const char* want;
  } rows[] = {
      {"empty", {}, 0, ""},
      {"rows within the bound", {{300, 1}, {600, 2}, {1500, 3}}, 0, "300:1 600:2 1500:3"},
      {"a gap over the bound: a null half way", {{300, 1}, {600, 2}, {1501, 3}}, 0,
       "300:1 600:2 1050:null 1501:3"},
      {"bunches of two keep the largest rate at the last time",
       {{300, 1}, {600, 5}, {900, 2}, {1200, 1}, {1500, 7}}, 3, "600:5 1200:2 1500:7"},
      {"a gap ends a bunch early", {{300, 4}, {2000, 1}, {2300, 2}, {2600, 3}}, 2,
       "300:4 1150:null 2300:2 2600:3"},
  };
  for (const Row& r : rows) {
    std::vector<DataPoint> nodes = chain(r.samples);
    EXPECT_EQ(points_text(json_points(nodes.empty() ? nullptr : nodes.data(), 900.0, r.max_points)),
              r.want)
        << r.name;
  }
}

// Nine significant digits are enough to read any float back unchanged, which is why 0.1f shows its
// rounding error. JSON has no notation for NaN or infinity, hence null.
TEST(JsonNumberTest, RoundTripsAFloatAndNullsTheRest) {
  EXPECT_EQ(json_number(0), "0");
  EXPECT_EQ(json_number(static_cast<float>(0.1f)), "0.100000001");
  EXPECT_EQ(std::stof(json_number(123456.789f)), 123456.789f);
  EXPECT_EQ(json_number(NAN), "null");
  EXPECT_EQ(json_number(INFINITY), "null");
}

TEST(PlotJsonTextTest, OneSeriesAndAPercentile) {
  PlotJson a{};
  a.begin = 100;
  a.end = 1000;
  a.now = 2000;
  a.units = "bps";
  a.factor = 8;
  a.interval = 300;
  a.title = "core</script>";
  JsonSeries s{};
  s.name = "in";
  s.table = "ifInOctets";
  s.iid = 3;
  s.rows = 2;
  s.drawn = 1;
  s.stats = {4000, 2.5f, 1.5f, 1.0f};
  s.legend = "in  Max: 2.50bps";
  s.max_gap = 900;
  // The middle point has its gap flag set, so its rate of 0 must print as null and not as a
  // measured zero.
  s.points = {{400, 2.5f, 0}, {700, 0, 1}, {1000, 1.0f, 0}};
  a.series.push_back(s);
  // The copy shows what varies between series: an iid of -1 prints as a null id, the error key
  // appears when there is a text for it, and no points give an empty array.
  JsonSeries sum = s;
  sum.iid = -1;
  sum.points.clear();
  sum.error = "x";
  a.series.push_back(sum);
  a.percentiles.push_back({"ifInOctets", 95, 2.5f});
  // The comparison is of the exact text, so key order and spacing count too. Source and extends
  // are not set above; their values here are those of a value-initialised series.
  EXPECT_EQ(plot_json_text(a),
            "{\"begin\":100,\"end\":1000,\"now\":2000,\"units\":\"bps\",\"factor\":8,"
            "\"interval\":300,\"title\":\"core\\u003c/script\\u003e\",\"series\":["
            "{\"name\":\"in\",\"table\":\"ifInOctets\",\"id\":3,\"source\":\"raw\",\"rows\":2,"
            "\"drawn\":true,\"total\":4000,\"max\":2.5,\"avg\":1.5,\"cur\":1,"
            "\"legend\":\"in  Max: 2.50bps\",\"max_gap\":900,\"extends\":false,"
            "\"points\":[[400,2.5],[700,null],[1000,1]]},"
            "{\"name\":\"in\",\"table\":\"ifInOctets\",\"id\":null,\"source\":\"raw\",\"rows\":2,"
            "\"drawn\":true,\"total\":4000,\"max\":2.5,\"avg\":1.5,\"cur\":1,"
            "\"legend\":\"in  Max: 2.50bps\",\"max_gap\":900,\"extends\":false,\"error\":\"x\","
            "\"points\":[]}],"
            "\"percentiles\":[{\"table\":\"ifInOctets\",\"percentile\":95,\"rate\":2.5}]}");
}

}  // namespace
