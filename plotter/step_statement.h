// Step rows by a prepared statement: the step range query run in the binary
// protocol, so that the server sends the steps' doubles as they are stored.
//
// Why: formatting three DOUBLE columns as text costs the server most of a step
// query's time (about 2 of 2.5 ms for 744 hour steps), and the client then parses
// them back. The values are the same either way: the server writes a double as
// the shortest text that reads back to it, so the text read with strtod is the
// stored double, which the binary protocol hands over directly. The two sums
// (DECIMAL) come as the same decimal text in both protocols.
#pragma once

#include <mysql.h>

#include "plotter/plot_request.h"
#include "plotter/retrieval.h"
#include "plotter/step_source.h"

// What step_statement_populate returns when it read nothing because the
// statement could not be prepared, run or stored (or has other columns than a
// step range query): the caller then runs the query as text, which gives the
// old messages and outcome for whatever failed.
constexpr int kStepStatementNotRun = -2;

// Runs the step range query `query` as a prepared statement and appends its
// rows to the list at `*head` as populate_rows does with the step columns:
// the same traces ("Populating", the query, the rows retrieved), the counter
// read from the step's sum as populate reads it, the time stamp from its last
// raw row, the rate and `figures` from step_values_add. Returns what populate
// returns, or kStepStatementNotRun with nothing printed or appended.
int step_statement_populate(const char* query, MYSQL* conn, DataPoint** head,
                            const PlotSettings& settings, PlotTotals* totals, StepFigures* figures);
