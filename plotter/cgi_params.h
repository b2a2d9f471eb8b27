// CGI mapping of the plotter: the parameters of a web request, decoded by our
// CGI layer, into a plot request and its geometry.
#pragma once

#include "plotter/plot_request.h"

// CGI mode. Never fails; what it cannot read stays unset. Plot sizes are
// clamped to their bounds, table slots given with a gap are closed up, and
// extra tables or ids are ignored with one message each kind on diag_stream. A "debug"
// parameter opens the debug log and sets the verbosity to its number.
void read_cgi_params(PlotRequest* req, PlotGeometry* geo);

// Appends every non-empty newline-separated piece of `text` to iids, counting
// those past the slots in req->drops.
void append_iid_lines(const char* text, PlotRequest* req);
