// Tests of the span rule of the sample lists: which lists hold a row of the
// span the range query reads.
#include "plotter/retrieval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(SeriesInSpanTest, LaterThanBeginUpToAndIncludingEnd) {
  struct Row {
    std::vector<int64_t> times;
    int in_span;
  } rows[] = {
      {{}, 0},           {{1500}, 1},       {{1000}, 0},      {{2000}, 1},
      {{2001}, 0},       {{999, 2500}, 0},  {{500, 1001}, 1}, {{900000}, 0},
  };
  for (const Row& r : rows) {
    std::vector<DataPoint> nodes(r.times.size());
    for (size_t k = 0; k < nodes.size(); k++) {
      nodes[k].timestamp = r.times[k];
      nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
    }
    EXPECT_EQ(series_in_span(nodes.empty() ? nullptr : nodes.data(), 1000, 2000), r.in_span)
        << (r.times.empty() ? -1 : r.times[0]);
  }
}

}  // namespace
