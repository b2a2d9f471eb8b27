// The plotter's process-wide records: the request, the geometry and the
// database connection of the one run.
#pragma once

#include <mysql.h>

#include "plotter/plot_request.h"

extern PlotRequest plot_request;
extern PlotGeometry plot_geometry;
extern MYSQL plot_db;
