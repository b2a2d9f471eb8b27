// Progress of a kelpconsolidate run: the terminal's progress line and the summary line.
#include "consolidate/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>

#include "consolidate/work_mutex.h"

namespace {

// Keeps one status line on a terminal up to date while tables are worked on, and builds the
// closing summary. A run calls progress_begin once; then each table sets its name, starts a phase,
// may set chunks, advances by finished ids and ends. These calls change the ProgressView inside
// the display, and progress_draw turns it into text, at most every 200 ms unless forced. A null
// display turns the calls that take a pointer to it into no-ops, so callers need no test of their
// own.
constexpr std::chrono::milliseconds kRedraw{200};

// The display of the run, so that a message can clear its line first.
ProgressDisplay* progress_active = nullptr;
// With -j a worker clears the line before its error message while the main
// thread may advance it: the two take turns.
WorkMutex progress_mutex;

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
std::string progress_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string progress_format(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so n may exceed the buffer. A text
  // of 300 characters is cut to 255, the last byte being the terminator.
  return n < 0 ? std::string() : std::string(buf, std::min<size_t>(n, sizeof buf - 1));
}

const char* progress_plural(uint64_t n) { return n == 1 ? "" : "s"; }

double progress_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void progress_draw(ProgressDisplay* d, bool force) {
  if (d == nullptr || d->out == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  // A skipped draw loses nothing: the view already holds the new numbers, and the next draw shows
  // them.
  if (!force && d->drawn && now - d->drawn_at < kRedraw) return;
  d->view.seconds = progress_since(d->start);
  d->view.phase_seconds = progress_since(d->phase_start);
  // Goes back to the start of the line and, after the text, erases to its end, so a shorter line
  // leaves no remains of a longer one.
  fprintf(d->out, "\r%s\033[K", progress_line(d->view).c_str());
  // The line has no newline, so on a buffered stream it could otherwise stay unseen.
  fflush(d->out);
  d->drawn = true;
  d->drawn_at = now;
}

}  // namespace

std::string progress_duration(int64_t seconds) {
  if (seconds < 60) return progress_format("%" PRId64 " s", seconds);
  if (seconds < 3600)
    return progress_format("%" PRId64 " min %" PRId64 " s", seconds / 60, seconds % 60);
  // % and / group from the left: 3725 seconds leave 125 after the hour, which gives "1 h 2 min".
  return progress_format("%" PRId64 " h %" PRId64 " min", seconds / 3600, seconds % 3600 / 60);
}

int64_t progress_seconds_left(uint64_t done, uint64_t total, double seconds) {
  // -1 stands for unknown, as nothing done gives no pace to go by. Tested first, so 0 of 0 is
  // unknown too.
  if (done == 0 || seconds < 0) return -1;
  // Also keeps total - done below from wrapping around, since both are unsigned.
  if (done >= total) return 0;
  // Assumes the rest goes at the pace so far: 30 of 120 done in 60 s leaves 60 * 90 / 30 = 180 s.
  // The 0.5 rounds to the nearest second.
  return static_cast<int64_t>(
      seconds * static_cast<double>(total - done) / static_cast<double>(done) + 0.5);
}

std::string progress_line(const ProgressView& v) {
  std::string line = progress_format("table %" PRIu64 "/%" PRIu64 " %s: %s", v.table_no, v.tables,
                                     v.table.c_str(), v.phase);
  if (v.chunks > 0) line += progress_format(", chunk %" PRIu64 "/%" PRIu64, v.chunk_no, v.chunks);
  line += progress_format(", ids %" PRIu64 "/%" PRIu64, v.ids_done, v.ids_total);
  // The pace covers the whole run, as rows and seconds both count from progress_begin, while the
  // time left below uses the current phase only.
  const uint64_t pace =
      v.seconds > 0 ? static_cast<uint64_t>(static_cast<double>(v.rows) / v.seconds) : 0;
  line += progress_format(", %" PRIu64 " rows/s", pace);
  const int64_t left = progress_seconds_left(v.work_done, v.work_total, v.phase_seconds);
  line += left < 0 ? std::string(", time left unknown") : ", " + progress_duration(left) + " left";
  return line;
}

std::string summary_line(const RunSummary& s) {
  const uint64_t pace =
      s.seconds > 0 ? static_cast<uint64_t>(static_cast<double>(s.raw_rows) / s.seconds) : 0;
  std::string line = progress_format(
      "kelpconsolidate: %" PRIu64 " table%s in %.1f s: %" PRIu64 " raw rows read (%" PRIu64
      " rows/s), %" PRIu64 " hour and %" PRIu64 " day steps written, %" PRIu64 " raw rows, %" PRIu64
      " hour and %" PRIu64 " day steps removed",
      s.tables, progress_plural(s.tables), s.seconds, s.raw_rows, pace, s.hour_steps, s.day_steps,
      s.raw_removed, s.hour_removed, s.day_removed);
  if (s.failed > 0)
    line += progress_format(", %" PRIu64 " table%s not brought up to date", s.failed,
                            progress_plural(s.failed));
  if (s.left_alone > 0)
    line += progress_format(", %" PRIu64 " table%s left alone", s.left_alone,
                            progress_plural(s.left_alone));
  if (s.busy > 0)
    line += progress_format(", %" PRIu64 " table%s busy with another run", s.busy,
                            progress_plural(s.busy));
  return line;
}

void progress_begin(ProgressDisplay* d, FILE* out, uint64_t tables) {
  if (d == nullptr) return;
  d->out = out;
  d->view = ProgressView{};
  d->view.tables = tables;
  d->rows_before = 0;
  d->start = d->phase_start = std::chrono::steady_clock::now();
  d->drawn = false;
  // Without an output there is no line to clear, so progress_clear_line then finds null and does
  // nothing.
  progress_active = out != nullptr ? d : nullptr;
}

void progress_table(ProgressDisplay* d, uint64_t table_no, const std::string& table) {
  if (d == nullptr) return;
  d->view.table_no = table_no;
  d->view.table = table;
}

void progress_phase(ProgressDisplay* d, const char* phase, uint64_t work_total) {
  if (d == nullptr) return;
  // Only the pointer is kept, so the text must outlive the phase; a string literal does.
  d->view.phase = phase;
  d->view.chunk_no = d->view.chunks = 0;
  d->view.ids_done = d->view.ids_total = 0;
  // Stands until progress_chunk sets the ids of a chunk; a phase without chunks keeps the whole
  // work as its total.
  d->view.ids_total = work_total;
  d->view.work_done = 0;
  d->view.work_total = work_total;
  d->phase_start = std::chrono::steady_clock::now();
  progress_draw(d, true);
}

void progress_chunk(ProgressDisplay* d, uint64_t chunk_no, uint64_t chunks, uint64_t ids) {
  if (d == nullptr) return;
  d->view.chunk_no = chunk_no;
  d->view.chunks = chunks;
  d->view.ids_done = 0;
  d->view.ids_total = ids;
  // Only the first chunk is drawn at once; later ones wait for the redraw interval, so short
  // chunks do not flood the terminal.
  progress_draw(d, chunk_no == 1);
}

void progress_advance(ProgressDisplay* d, uint64_t ids, uint64_t table_rows) {
  if (d == nullptr) return;
  WorkLock lock(&progress_mutex);
  d->view.ids_done += ids;
  d->view.work_done += ids;
  // `ids` is an increment, but `table_rows` is the table's running total and is therefore
  // assigned: with 5000 rows from earlier tables and 300 from this one, the view shows 5300.
  d->view.rows = d->rows_before + table_rows;
  progress_draw(d, false);
}

void progress_table_end(ProgressDisplay* d, uint64_t table_rows) {
  if (d == nullptr) return;
  // Moves the finished table's rows into the base that the next table's total is added to.
  d->rows_before += table_rows;
  d->view.rows = d->rows_before;
  progress_end(d);
}

void progress_end(ProgressDisplay* d) {
  // Takes no lock itself, because progress_clear_line calls it with the mutex held.
  if (d == nullptr || d->out == nullptr || !d->drawn) return;
  fputs("\r\033[K", d->out);
  fflush(d->out);
  // Makes the next progress_draw show the line at once, without waiting for the interval.
  d->drawn = false;
}

void progress_clear_line() {
  WorkLock lock(&progress_mutex);
  progress_end(progress_active);
}

double progress_elapsed(const ProgressDisplay& d) { return progress_since(d.start); }
