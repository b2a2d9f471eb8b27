// Tests of the mode choice: usage, CGI request or command line.
#include "plotter/plot_mode.h"

#include <gtest/gtest.h>

namespace {

TEST(PlotModeTest, ServerNameAndWordCount) {
  struct {
    const char* server;
    int words;
    PlotMode mode;
  } cases[] = {{nullptr, 0, kPlotCgi},     {nullptr, 1, kPlotUsage}, {nullptr, 3, kPlotUsage},
               {nullptr, 4, kPlotOptions}, {nullptr, 9, kPlotOptions}, {"www", 0, kPlotCgi},
               {"www", 2, kPlotCgi},       {"www", 6, kPlotCgi}};
  for (const auto& c : cases) {
    EXPECT_EQ(plot_mode(c.server, c.words), c.mode) << (c.server ? c.server : "-") << c.words;
  }
}

}  // namespace
