// Sample retrieval: the sample and legend-figure records, the two query texts,
// populate (rows into a sample list), intSpeed and the list dump.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <cstdint>

#include "plotter/plot_request.h"

constexpr size_t kQuerySize = 512;       // range and last-row query texts
constexpr size_t kSpeedQuerySize = 256;  // the interface speed query

// One stored sample. Nodes are owned by the process-wide sample store and live
// until the process ends; `next` only links them.
struct DataPoint {
  int64_t counter;
  int64_t timestamp;
  float rate;
  int32_t x;
  int32_t y;
  DataPoint* next;
};

// The four legend figures of a series.
struct SeriesStats {
  uint64_t total;
  float max;
  float avg;
  float cur;
};

// The range query (rows later than begin, up to and including end, ascending
// time) and the last-row query (the newest row of the id) for `table`. Return 0
// with the text in `out`; -1 when it does not fit in `size` bytes.
int range_query(char* out, size_t size, const char* table, int32_t iid, int64_t begin, int64_t end);
int last_row_query(char* out, size_t size, const char* table, int32_t iid);

// 1 when a sample of `list` lies in the span the range query reads (later
// than `begin`, up to and including `end`); 0 for an empty list and for the
// newest-row fallback of an empty span, whose row lies before or after it.
int series_in_span(const DataPoint* list, int64_t begin, int64_t end);

// Runs `query` and appends its rows to the list at `*head`, keeping timeoffset,
// end (with the settings' scalex) and datapoints of `totals`. Returns the
// run-wide datapoints cut to 32 bits; -1 when the query fails, its result
// cannot be taken or the list is still empty. A node that cannot be allocated
// ends the process with -1.
int populate(const char* query, MYSQL* conn, DataPoint** head, const PlotSettings& settings,
             PlotTotals* totals);

// populate with `hook` called for every node after its counter and time stamp
// were read, with the row, its column count and `context`, so that a reader of
// further columns fills more of the node (populate passes none).
using PopulateHook = void (*)(DataPoint* p, MYSQL_ROW row, unsigned fields, void* context);
int populate_rows(const char* query, MYSQL* conn, DataPoint** head, const PlotSettings& settings,
                  PlotTotals* totals, PopulateHook hook, void* context);

// The list a reader of rows fills, for readers other than populate_rows: the
// steps read by a prepared statement append their nodes with the same bookkeeping.
struct PopulateList {
  DataPoint** head;
  DataPoint* tail;  // the last node of *head; null while it is empty
  const PlotSettings* settings;
  PlotTotals* totals;
};
// The list at `*head` (its tail found), to be appended to.
PopulateList populate_list(DataPoint** head, const PlotSettings& settings, PlotTotals* totals);
// A node for the next row; ends the process with -1 after "  Fatal malloc error
// in populate." when none can be allocated.
DataPoint* populate_node();
// Appends `p` (counter and time stamp read) as populate does: counts it in
// datapoints, and the first node of the list fixes timeoffset.
void populate_link(DataPoint* p, PopulateList* list);
// The end of a read as populate ends it: end (with scalex), the traces, and
// populate's return value (-1 for a list still empty).
int populate_finish(const PopulateList& list);

// The speed of interface `iid` from table `interface`; -1 when the query fails,
// there is no such row or the speed is NULL.
int64_t intSpeed(MYSQL* conn, int32_t iid);

// Writes the list on diag_stream.
void dump_series(const DataPoint* list);

// A fresh zeroed node from the process-wide sample store; null when memory is
// exhausted.
DataPoint* new_datapoint();

// The allocator populate uses, new_datapoint; tests may replace it.
extern DataPoint* (*datapoint_alloc)();

// Reads a column as populate does: base detection (0x hex, 0 octal) with
// saturation at the int64 limits; a 32-bit decimal time stamp.
int64_t read_counter(const char* text);
int64_t read_timestamp(const char* text);
