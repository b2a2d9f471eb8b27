// CGI mapping of the plotter: each parameter name to its request or geometry
// field, the table slots with their legend names, and the debug parameter.
#include "plotter/cgi_params.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/cgi.h"
#include "common/config.h"
#include "plotter/debug_log.h"

namespace {

constexpr size_t kNameSize = 32;  // "t%d" and "t%d_name"

int32_t cgi_clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// "name" read as a presence flag.
void cgi_flag(const char* name, int32_t* flag) {
  if (cgi_value(name) != nullptr) *flag = 1;
}

void cgi_int(const char* name, int32_t* field) {
  const char* v = cgi_value(name);
  if (v != nullptr) *field = leading_int(v);
}

void cgi_size(const char* name, int32_t* field, int32_t lo, int32_t hi) {
  const char* v = cgi_value(name);
  if (v != nullptr) *field = cgi_clamp(leading_int(v), lo, hi);
}

void cgi_debug_param() {
  const char* v = cgi_value("debug");
  if (v == nullptr) return;
  open_debug_log(kDebugLogName);
  int32_t level = leading_int(v);
  config.verbosity.store(level > 0 ? static_cast<uint32_t>(level) : 0, std::memory_order_relaxed);
}

// t1..t3 fill the slots from 0 in their order, each with its own legend name; a
// name whose table is absent keeps its own slot when no table lands there.
void cgi_tables(PlotRequest* req) {
  const char* orphan[kMaxTables] = {};
  for (int k = 1; k <= kMaxTables; k++) {
    char tname[kNameSize];
    char nname[kNameSize];
    snprintf(tname, sizeof tname, "t%d", k);
    snprintf(nname, sizeof nname, "t%d_name", k);
    const char* table = cgi_value(tname);
    const char* name = cgi_value(nname);
    if (table != nullptr) {
      request_add_table(req, table, name);
    } else {
      orphan[k - 1] = name;
    }
  }
  for (int s = req->ntables; s < kMaxTables; s++) {
    if (orphan[s] != nullptr) req->tablenames[s] = orphan[s];
  }
}

}  // namespace

void append_iid_lines(const char* text, PlotRequest* req) {
  const char* p = text;
  while (p != nullptr && *p != '\0') {
    const char* nl = strchr(p, '\n');
    size_t len = nl != nullptr ? static_cast<size_t>(nl - p) : strlen(p);
    // Each piece is read on its own: a blank piece must not run on into the next.
    if (len > 0) request_add_iid(req, leading_int(std::string(p, len).c_str()));
    p = nl != nullptr ? nl + 1 : nullptr;
  }
}

void read_cgi_params(PlotRequest* req, PlotGeometry* geo) {
  request_start(req, geo);
  cgi_debug(0, nullptr);
  cgi_read_request();
  cgi_int("factor", &req->factor);
  cgi_int("percentile", &req->percentile);
  cgi_flag("aggr", &req->aggregate);
  cgi_flag("scalex", &geo->scalex);
  cgi_flag("scaley", &geo->scaley);
  cgi_size("xplot", &geo->xplot, kMinXplot, kMaxXplot);
  cgi_size("yplot", &geo->yplot, kMinYplot, kMaxYplot);
  cgi_size("borderb", &geo->borderb, kMinBorderb, kMaxBorderb);
  cgi_flag("impulses", &geo->impulses);
  cgi_flag("gauge", &geo->gauge);
  cgi_flag("filled", &req->filled);
  cgi_flag("steps", &req->steps);
  cgi_flag("measured", &req->measured);
  cgi_flag("json", &req->json);
  cgi_flag("overview", &req->overview);
  cgi_debug_param();
  const char* v;
  if ((v = cgi_value("begin")) != nullptr) geo->begin = leading_int64(v);
  if ((v = cgi_value("end")) != nullptr) geo->end = leading_int64(v);
  if ((v = cgi_value("iid")) != nullptr) append_iid_lines(v, req);
  request_report_dropped_iids(*req);
  if ((v = cgi_value("title")) != nullptr) geo->title = v;
  cgi_tables(req);
  request_report_dropped_tables(*req);
  if ((v = cgi_value("units")) != nullptr) geo->units = v;
}
