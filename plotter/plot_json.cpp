// JSON answer of the plotter: the points of a series with its gaps, and the
// answer's text from what the drawing run computed.
#include "plotter/plot_json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "common/file_ptr.h"
#include "inventory/json_text.h"
#include "plotter/series.h"

namespace {

// Builds the JSON answer and delivers it. json_points turns a sample list into points with gap
// markers, plot_json_text renders a filled PlotJson as one object and hands each series to
// json_series, and write_json sends the text to a file or to standard output. The writers
// json_int, json_text and json_real each leave a trailing comma, which json_close removes when the
// object or array ends. A new member must keep to that, or the text stops being valid JSON.
constexpr const char* kJsonHeader = "Content-Type: application/json; charset=utf-8\n\n";

size_t json_count(const DataPoint* list) {
  size_t n = 0;
  for (const DataPoint* p = list; p != nullptr; p = p->next) n++;
  return n;
}

void json_key(std::string* out, const char* key) {
  json_append_string(out, key);
  out->push_back(':');
}

void json_int(std::string* out, const char* key, long long v) {
  json_key(out, key);
  *out += std::to_string(v);
  out->push_back(',');
}

void json_text(std::string* out, const char* key, const std::string& v) {
  json_key(out, key);
  json_append_string(out, v);
  out->push_back(',');
}

void json_real(std::string* out, const char* key, double v) {
  json_key(out, key);
  *out += json_number(v);
  out->push_back(',');
}

// Drops the comma after the last member and closes the object (or array).
void json_close(std::string* out, char c) {
  // An empty array still ends in its opening bracket here, so nothing is removed and it closes as
  // [].
  if (!out->empty() && out->back() == ',') out->pop_back();
  out->push_back(c);
}

// Adds no comma after the object; the loop in plot_json_text does.
void json_series(std::string* out, const JsonSeries& s) {
  out->push_back('{');
  json_text(out, "name", s.name);
  json_text(out, "table", s.table);
  json_key(out, "id");
  *out += s.iid < 0 ? "null" : std::to_string(s.iid);
  out->push_back(',');
  json_text(out, "source", plot_source_name(s.source));
  json_int(out, "rows", s.rows);
  json_key(out, "drawn");
  *out += s.drawn ? "true," : "false,";
  json_int(out, "total", static_cast<long long>(s.stats.total));
  json_real(out, "max", s.stats.max);
  json_real(out, "avg", s.stats.avg);
  json_real(out, "cur", s.stats.cur);
  json_text(out, "legend", s.legend);
  json_real(out, "max_gap", s.max_gap);
  json_key(out, "extends");
  *out += s.extends ? "true," : "false,";
  if (!s.error.empty()) json_text(out, "error", s.error);
  json_key(out, "points");
  out->push_back('[');
  for (const JsonPoint& p : s.points) {
    *out += "[" + std::to_string(p.time) + "," + (p.gap ? "null" : json_number(p.rate)) + "],";
  }
  json_close(out, ']');
  out->push_back('}');
}

}  // namespace

std::vector<JsonPoint> json_points(const DataPoint* list, double max_gap, size_t max_points) {
  const size_t n = json_count(list);
  // Rounds up: 25000 samples with max_points 10000 give 34999 / 10000 = 3 samples a run. With 1,
  // each sample becomes its own point.
  const size_t bunch = max_points == 0 || n <= max_points ? 1 : (n + max_points - 1) / max_points;
  std::vector<JsonPoint> points;
  JsonPoint pending{0, 0.0f, 0};
  size_t taken = 0;
  int gap_after = 0;
  for (const DataPoint* p = list; p != nullptr; p = p->next) {
    // The first sample of a run sets the rate unconditionally, so a peak left in pending by the
    // run before cannot carry over.
    if (taken == 0 || p->rate > pending.rate) pending.rate = p->rate;
    pending.time = p->timestamp;
    taken++;
    const DataPoint* next = p->next;
    if (next != nullptr && rows_gap(p->timestamp, next->timestamp, max_gap)) gap_after = 1;
    // A run ends when it is full, at the last sample or before a gap, so it never spans a gap.
    if (taken < bunch && next != nullptr && !gap_after) continue;
    points.push_back(pending);
    // gap_after is set only when next is not null, so next can be read here. Rows at 100 and 400
    // put the gap at 100 + 300 / 2 = 250.
    if (gap_after) points.push_back({p->timestamp + (next->timestamp - p->timestamp) / 2, 0.0f, 1});
    taken = 0;
    gap_after = 0;
  }
  return points;
}

std::string json_number(double value) {
  // JSON has no literal for NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char text[64];
  snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string plot_json_text(const PlotJson& a) {
  std::string out = "{";
  json_int(&out, "begin", a.begin);
  json_int(&out, "end", a.end);
  json_int(&out, "now", a.now);
  json_text(&out, "units", a.units);
  json_int(&out, "factor", a.factor);
  json_int(&out, "interval", a.interval);
  json_text(&out, "title", a.title);
  json_key(&out, "series");
  out.push_back('[');
  for (const JsonSeries& s : a.series) {
    json_series(&out, s);
    out.push_back(',');
  }
  json_close(&out, ']');
  out += ",\"percentiles\":[";
  for (const JsonPercentile& p : a.percentiles) {
    out.push_back('{');
    json_text(&out, "table", p.table);
    json_int(&out, "percentile", p.percentile);
    json_real(&out, "rate", p.rate);
    json_close(&out, '}');
    out.push_back(',');
  }
  json_close(&out, ']');
  out.push_back('}');
  return out;
}

int write_json(const std::string& body, const char* outputfile) {
  if (outputfile == nullptr) {
    fputs(kJsonHeader, stdout);
    fwrite(body.data(), 1, body.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
  }
  FilePtr out(fopen(outputfile, "w"));
  if (!out) {
    fprintf(diag_stream, "*** Cannot open output file %s: %s\n", outputfile, strerror(errno));
    return -1;
  }
  fwrite(body.data(), 1, body.size(), out.get());
  fputc('\n', out.get());
  // ferror catches failures during the writes, fclose those that surface when buffered data is
  // flushed. release gives up ownership first, so the file is not closed a second time.
  if (ferror(out.get()) || fclose(out.release()) != 0) {
    fprintf(diag_stream, "*** Cannot write output file %s\n", outputfile);
    return -1;
  }
  return 0;
}
