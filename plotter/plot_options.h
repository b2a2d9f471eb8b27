// Command-line reader of the plotter: the options and the two span words into
// a request, and the usage text every refusal ends in.
#pragma once

#include <cstdio>

#include "plotter/plot_request.h"

constexpr const char* kOptionString = "Oab:c:d:f:ghi:jlm:n:o:prst:u:vxy";

// Command-line mode. Returns only on success; any error ends in print_usage
// (a plot size out of bounds first writes its own message on standard error).
void read_options(int argc, char** argv, PlotRequest* req, PlotGeometry* geo);

// Writes the usage text to `out`.
void write_usage(FILE* out, const char* program);

// The usage text on standard output, then exit status -1.
[[noreturn]] void print_usage(const char* program);
