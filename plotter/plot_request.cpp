// Plot request: the start of a request, its table and id slots and the reading
// of numbers, shared by the command-line and the CGI readers.
#include "plotter/plot_request.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "plotter/plot_area.h"

// Prepares a request, fills its fixed slots and parses its numbers. request_start must run first,
// because the add functions use ntables and niids as the next free index; request_finish needs the
// plot size and the span's end already read. Entries past the slots go into req->drops, which the
// report functions turn into messages.
void request_start(PlotRequest* req, PlotGeometry* geo) {
  geo->units = kDefaultUnits;
  geo->xplot = kDefaultXplot;
  geo->yplot = kDefaultYplot;
  geo->borderb = kDefaultBorderb;
  req->ntables = 0;
  req->niids = 0;
  req->factor = kDefaultFactor;
  req->drops = RequestDrops{};
}

void request_finish(PlotGeometry* geo) {
  geo->timeoffset = geo->end;
  // With the defaults this gives 500 + 50 + 20 = 570 wide and 150 + 70 + 20 = 240 high.
  geo->width = geo->xplot + kLeftBand + kRightBand;
  geo->height = geo->yplot + geo->borderb + kTopBand;
}

void request_add_table(PlotRequest* req, const char* table, const char* name) {
  if (req->ntables >= kMaxTables) {
    // Only the first drop finds the count at 0 and is remembered. Five tables for three slots
    // leave the count at 2, and the message names the fourth and 1 more.
    if (req->drops.tables++ == 0) req->drops.first_table = table;
    return;
  }
  req->tables[req->ntables] = table;
  req->tablenames[req->ntables] = name;
  req->ntables++;
}

void request_add_iid(PlotRequest* req, int32_t iid) {
  if (req->niids >= kMaxIids) {
    if (req->drops.iids++ == 0) req->drops.first_iid = iid;
    return;
  }
  req->iids[req->niids++] = iid;
}

void request_report_dropped_tables(const PlotRequest& req) {
  const RequestDrops& d = req.drops;
  if (d.tables == 1)
    fprintf(diag_stream, "Ignoring table %s: at most %d tables.\n", d.first_table, kMaxTables);
  else if (d.tables > 1)
    fprintf(diag_stream, "Ignoring table %s and %d more: at most %d tables.\n", d.first_table,
            d.tables - 1, kMaxTables);
}

void request_report_dropped_iids(const PlotRequest& req) {
  const RequestDrops& d = req.drops;
  if (d.iids == 1)
    fprintf(diag_stream, "Ignoring interface id %d: at most %d ids.\n", d.first_iid, kMaxIids);
  else if (d.iids > 1)
    fprintf(diag_stream, "Ignoring interface id %d and %d more: at most %d ids.\n", d.first_iid,
            d.iids - 1, kMaxIids);
}

int32_t leading_int(const char* text) {
  int64_t v = leading_int64(text);
  // The number is parsed in 64 bits first, so 3000000000 becomes 2147483647 instead of wrapping.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t leading_int64(const char* text) {
  if (text == nullptr) return 0;
  return strtoll(text, nullptr, 10);  // saturates at the limits
}
