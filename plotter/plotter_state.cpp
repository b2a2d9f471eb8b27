// The plotter's process-wide records: the request, the geometry and the
// database connection of the one run.
#include "plotter/plotter_state.h"

PlotRequest plot_request;
PlotGeometry plot_geometry;
DbSession plot_db;
