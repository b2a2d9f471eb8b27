// Progress of a kelpconsolidate run: the line drawn on a terminal while it
// works (table, chunk, ids, rows per second, time left) and the one-line
// summary at its end, as pure functions, and the display that draws them.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// What the progress line shows.
struct ProgressView {
  uint64_t table_no = 0;  // 1-based, of `tables`
  uint64_t tables = 0;
  std::string table;
  const char* phase = "";  // "steps" or "old rows"
  uint64_t chunk_no = 0;   // 1-based, of `chunks`; 0: the phase has no chunks
  uint64_t chunks = 0;
  uint64_t ids_done = 0;  // of the current chunk (or phase)
  uint64_t ids_total = 0;
  uint64_t work_done = 0;  // ids worked on in the phase of this table, over all chunks
  uint64_t work_total = 0;
  uint64_t rows = 0;         // raw rows read by the run so far
  double seconds = 0;        // since the run began
  double phase_seconds = 0;  // since this table's phase began
};

// "45 s", "12 min 5 s", "3 h 2 min".
std::string progress_duration(int64_t seconds);

// The seconds the rest of `total` takes at the pace of `done` in `seconds`;
// -1 when nothing is done yet (no pace known).
int64_t progress_seconds_left(uint64_t done, uint64_t total, double seconds);

// One line without its end, e.g. "table 2/5 traffic: steps, chunk 3/12, ids
// 300/1200, 45000 rows/s, 1 min 23 s left" ("time left unknown" before the
// first ids are done). The time left is that of the table's phase.
std::string progress_line(const ProgressView& v);

// The figures of a whole run.
struct RunSummary {
  uint64_t tables = 0;      // tables looked at
  uint64_t failed = 0;      // not brought up to date
  uint64_t left_alone = 0;  // not data tables of the right types
  uint64_t busy = 0;        // held by another run
  uint64_t raw_rows = 0;
  uint64_t hour_steps = 0, day_steps = 0;
  uint64_t raw_removed = 0, hour_removed = 0, day_removed = 0;
  double seconds = 0;
};

// "kelpconsolidate: 2 tables in 3.2 s: 34560 raw rows read (10800 rows/s),
// 2880 hour and 120 day steps written, 0 raw rows, 0 hour and 0 day steps
// removed", then ", 1 table not brought up to date", ", 1 table left alone"
// and ", 1 table busy with another run" when there are any; no line end.
std::string summary_line(const RunSummary& s);

// The display: draws progress_line over itself on `out` (a terminal) at most
// five times a second. Every function takes null and then does nothing, as
// it does with a null `out`.
struct ProgressDisplay {
  FILE* out = nullptr;
  ProgressView view;
  uint64_t rows_before = 0;  // raw rows of the tables before this one
  std::chrono::steady_clock::time_point start, phase_start, drawn_at;
  bool drawn = false;
};

void progress_begin(ProgressDisplay* d, FILE* out, uint64_t tables);
void progress_table(ProgressDisplay* d, uint64_t table_no, const std::string& table);
// A phase of the current table with `work_total` ids to work on over all chunks.
void progress_phase(ProgressDisplay* d, const char* phase, uint64_t work_total);
// The chunk `chunk_no` of `chunks` begins, with `ids` ids. The start of a
// phase and its first chunk are always drawn, later changes at the redraw pace.
void progress_chunk(ProgressDisplay* d, uint64_t chunk_no, uint64_t chunks, uint64_t ids);
// `ids` more ids done; `table_rows` raw rows read in this table so far.
void progress_advance(ProgressDisplay* d, uint64_t ids, uint64_t table_rows);
// The table's rows are counted in; the line is cleared when one was drawn.
void progress_table_end(ProgressDisplay* d, uint64_t table_rows);
void progress_end(ProgressDisplay* d);
// Clears the line of the display drawing now, if any: call it before a
// message, which then starts on a clean line (the next draw comes back).
// Safe to call from a worker thread of -j while the main thread advances.
void progress_clear_line();
// Seconds since progress_begin.
double progress_elapsed(const ProgressDisplay& d);
