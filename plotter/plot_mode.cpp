// Plot mode: the choice between the usage text, a CGI request and the command line.
#include "plotter/plot_mode.h"

PlotMode plot_mode(const char* server_name, int words) {
  if (server_name == nullptr && words >= 1 && words <= 3) return kPlotUsage;
  if (server_name != nullptr || words <= 0) return kPlotCgi;
  return kPlotOptions;
}
