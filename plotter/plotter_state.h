// The plotter's process-wide records: the request, the geometry and the
// database connection of the one run.
#pragma once

#include "common/db_session.h"
#include "plotter/plot_request.h"

extern PlotRequest plot_request;
extern PlotGeometry plot_geometry;
extern DbSession plot_db;
