// Diagnostics shared by both programs: the process-wide diagnostics stream and
// level-gated printing against the process-wide verbosity.
#pragma once

#include <cstdio>

// Standard error, or in the plotter its CGI debug log.
extern FILE* diag_stream;

// The one verbosity gate: 1 when the process-wide verbosity is at least
// `level`. diag and console test it; output that another helper formats
// (a time-stamped line, the statistics report) is put behind it directly.
bool diag_enabled(unsigned level);

// Writes to diag_stream when the process-wide verbosity is at least `level`.
void diag(unsigned level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes to standard output when the process-wide verbosity is at least `level`.
void console(unsigned level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
