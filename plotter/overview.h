// The overview's figures (-O, CGI "overview"): per interface its current in
// and out rate, the span's largest rate and percentile, its speed and its
// newest row, computed with the plotter's own rates and percentile, as JSON.
//
// The interfaces are those of table `interface`. Their rows of the span are
// read per table in batches of kOverviewBatch ids (an IN list, so the server
// reads only the span's part of the (id, dtime) index, however long the
// history), streamed and taken one id at a time, so that memory holds one
// interface's rows. The status of an interface is what its rows tell: a row
// within the gap bound (HighSkewSlop x Interval) of now is "recent"; an older
// newest row, or none in the span, means no traffic was counted (zero
// differences are not stored) or the agent did not answer, which the rows
// alone cannot tell apart. Each interface carries "status": null for a
// recorded poll status to fill.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plotter/batch_readers.h"
#include "plotter/retrieval.h"

constexpr size_t kOverviewMaxIds = 20000;    // interfaces of one answer; past it "truncated"
constexpr size_t kOverviewBatch = 500;       // ids of one range query
constexpr size_t kOverviewQuerySize = 8192;  // a range query of kOverviewBatch ids

// The figures of one interface and table over the span.
struct OverviewFigures {
  int64_t rows;   // in the span
  float cur;      // the rate of the newest row (from its row before), as the legend's Cur
  float max;      // the legend's Max
  float pct;      // the rate at the percentile, as the percentile line's
  int64_t last;   // newest row's time in the span, 0 when none
  int steps = 0;  // 1: from the hour steps (rows counts steps, pct is of hourly rates)
};

// The figures of a sample list (not empty) in time order, with `factor` and
// `percentile` (0 reads 95): calculate_rate, then sort_by_rate and
// percentile_point. The list is relinked by the sort.
OverviewFigures overview_figures(DataPoint* list, int32_t factor, int32_t percentile);

// 1 when the newest row, at `last` (0: none), lies within `max_gap` seconds of `now`.
int overview_recent(int64_t last, int64_t now, double max_gap);

// What the poll status table says of one interface (its targets of the two
// tables): the best outcome of them and its text, and the last answer.
struct OverviewPoll {
  int known = 0;            // 1 when the status table has a row of its targets
  int answered = 0;         // one of them answered in its agent's last round
  std::string outcome;      // "answered", "no response" or "error"
  std::string error;        // the error's text
  int64_t last_answer = 0;  // 0 when none is known
};

// One row of a step range query as text; nullopt for NULL.
using OverviewStepRow = std::vector<std::optional<std::string>>;

// The figures of one id's hour steps (rows of a step range query, columns in
// StepQueryColumn order, in time order): rows the steps, cur and max as the
// legend of kelpplot -s reads them (the newest raw row's rate, the largest raw
// rate), pct the rate at `percentile` (0 reads 95) of the steps' hourly rates,
// as kelpplot -s draws its line; last the newest raw row's time.
OverviewFigures overview_step_figures(const std::vector<OverviewStepRow>& steps, int32_t factor,
                                      int32_t percentile);

// `steps` (figures from hour steps) with the raw rows at `rows` (one id's, in
// time order) that are newer than the newest row the steps hold, which must
// be among them (its rate is the steps'): cur and last become the newest
// row's, max takes their rates in, rows counts them; the percentile stays the
// steps'. Without a newer row, or when the steps' newest row is not there, `steps`.
OverviewFigures overview_with_tail(const OverviewFigures& steps, std::vector<DataPoint>* rows,
                                   int32_t factor);

// The status word of an interface from its poll status and its figures:
// "not polled" without a status row; "answering" when a target answered and
// a current rate is not zero; "idle" when it answered with no traffic (no
// recent row, or both current rates 0); else "no response" or "error".
// With `admin_down` (the inventory's ifAdminStatus is down) every word but
// "answering" becomes "admin-down": the port is shut on purpose, which says
// why it is idle, silent or not polled (kelpdiscover leaves such ports out of
// the target list unless -a); a port counting traffic now answers, as its
// rows are newer than the discovery that read the admin status.
const char* overview_status(const OverviewPoll& poll, int recent, float cur_in, float cur_out,
                            int admin_down = 0);

// The answer's word of an ifAdminStatus value: "up" (1), "down" (2),
// "testing" (3); nullptr for 0 (unknown) and any other value.
const char* overview_admin_word(int admin_status);

struct OverviewInterface {
  int64_t speed = -1;     // bits per second from table interface; -1 when unknown
  int admin_status = 0;   // if_admin_status of table interface; 0 unknown or no column
  int64_t last_row = 0;   // newest row of the span of either table; 0 when none
  OverviewPoll poll;      // from the status table, when there is one
  OverviewFigures in{};   // first table
  OverviewFigures out{};  // second table
};

struct Overview {
  int64_t begin = 0, end = 0, now = 0;
  std::string tables[2];
  int32_t factor = 1;
  int32_t percentile = 95;
  uint32_t interval = 0;
  double max_gap = 0;
  int truncated = 0;
  std::string status_table;  // Status_Table; "" when none is read
  std::string database;      // whose "_steps" hour tables are read first; "" none
  std::map<std::string, std::string> sys_names;  // agent -> sysName (table agent)
  std::map<int32_t, OverviewInterface> interfaces;
  std::string error;  // the server's text when overview_read failed on a connection of its own
  unsigned readers = kBatchReaders;  // connections reading the batches at once (at least 1)
};

// The span query of `table` for the `count` ids at `ids` (at least one),
// (begin, end], ordered by id and time. Returns 0; -1 when the text does not fit.
int overview_range_query(char* out, size_t size, const char* table, const int32_t* ids,
                         size_t count, int64_t begin, int64_t end);

// The hour step query of `table` in `database` + "_steps" for the `count` ids
// at `ids`: the id, then the columns in StepQueryColumn order, of the steps
// overlapping (begin, end], ordered by id and step. Returns 0; -1 when a name
// is too long or the text does not fit.
int overview_step_query(char* out, size_t size, const char* database, const char* table,
                        const int32_t* ids, size_t count, int64_t begin, int64_t end);

// Reads the poll status of the interfaces in `ov` (their targets of its two
// tables) from `ov->status_table`. Returns 0; -1 after a message on
// diag_stream when the query fails (the status table is then left out).
int overview_read_status(MYSQL* conn, Overview* ov);

// Reads the interfaces with their speeds, then each table's figures into `ov`
// (its tables, span, factor and percentile set), the batches of a table over
// ov->readers connections at once (batch_readers.h): the same figures as one
// connection reading them in turn. Returns 0; -1 after a
// message on diag_stream when a query of the first table fails, with
// ov->error set when it failed on another connection than `conn` (a missing
// second table is no failure: its figures stay empty).
int overview_read(MYSQL* conn, Overview* ov);

// The answer's text: begin, end, now, interval, max_gap, factor, percentile,
// tables, status_table (null without one), agents (each agent of table
// agent with its sys_name; left out when there is none), truncated and interfaces, each with id,
// speed (null unknown), admin_status ("up", "down" or "testing"; left out when
// the inventory has none), last_row (null: no row in the span), recent, status (null without a
// status table; then also last_answer and error), in and out (rows, cur, max, pct, last (null none)
// and cur_pct, max_pct: % of speed or null; figures from hour steps add "source":"hour").
std::string overview_json_text(const Overview& ov);
