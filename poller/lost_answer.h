// Lost answer: an insert whose answer never came back (the connection broke
// while it was in flight) may have been committed or not; this finds out which.
//
// After such an error the worker reconnects (through the load balancer, maybe to
// another node) and counts the rows of the target's table with the same id and
// counter whose dtime lies in the seconds since the insert was sent, reading
// with wsrep_sync_wait = 1, so that on a Galera cluster the answer reflects
// every write set committed anywhere before it. A row found means the
// difference was stored (last_value moves on); none means it was not (the next
// insert carries it); no answer leaves the row unconfirmed, and the target's
// difference waits until a later poll finds the answer. The rows waiting are
// kept in UnconfirmedRows, guarded by the WorkQueue mutex like every use of the
// shared connection.
//
// Limits: another row of the same table, id and counter within that window (two
// targets writing the same table and id, or the target's previous row when the
// Interval is only a second or two and the difference repeats) is taken for the
// lost one; the window trusts the nodes' clocks to agree within kClockSlack.
#pragma once

#include <mysql.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "poller/target_hash.h"

constexpr int64_t kClockSlack = 1;          // seconds the servers' clocks may differ
constexpr int64_t kConfirmBudgetMs = 8000;  // tries of one confirmation start within this
constexpr int64_t kConfirmRetryMs = 500;    // between two tries

// 1 when a statement that failed with client or server error `error` may still
// have been committed: statement_outcome (statement_error.h) is unknown. 0 for
// no error and for a refusal.
int answer_lost(unsigned error);

// Seconds back from the server's NOW() that still hold the dtime of a row sent
// `elapsed_ms` ago (server clocks within kClockSlack of each other).
int64_t confirm_window(int64_t elapsed_ms);

// One row of an insert: interface id and the value sent.
struct SentRow {
  int32_t id = 0;
  uint64_t counter = 0;
};

// The statement that asks whether the rows of one statement (one transaction:
// all rows or none) are in `table` (already an SQL identifier) with a dtime
// within `window` seconds. For one row it counts the rows with its id and
// counter; for more (a multi-row INSERT or a bulk execution) the distinct
// (id, counter) pairs of `rows` found.
std::string confirm_statement(const std::string& table, const std::vector<SentRow>& rows,
                              int64_t window);

// The number of distinct (id, counter) pairs among `rows`.
size_t distinct_rows(const std::vector<SentRow>& rows);

// What a confirmation found.
enum class Confirmed { kStored, kNotStored, kUnknown };

// The decision on a count of matching pairs (-1: no answer) for a statement of
// `distinct` pairs: all of them found, it was stored; fewer, it was not (a
// statement is all or nothing: those found are other rows that happen to match).
Confirmed confirm_decision(long long matched, size_t distinct);

// A row whose insert lost its answer, not yet found or ruled out.
struct UnconfirmedRow {
  std::string identity;  // unconfirmed_identity() of its target
  uint64_t value = 0;    // the difference (or gauge reading) sent
  uint64_t reading = 0;  // the reading that becomes last_value when it was stored
  int64_t sent_ms = 0;   // steady clock, when the insert was sent
};

struct UnconfirmedRows {
  std::vector<UnconfirmedRow> rows;  // guarded by the WorkQueue mutex
  // rows.size(), written with the mutex held, read without it: a worker takes
  // the mutex to settle a row only when some row waits. A target's own row was
  // added in an earlier round, which the round's hand-off orders before.
  std::atomic<size_t> waiting{0};
};

// The key of `t` in UnconfirmedRows: its identity_key (target_identity.h), so
// that two targets have one slot exactly when they are the same target.
std::string unconfirmed_identity(const Target& t);

// The row waiting for `t`, or nullptr.
UnconfirmedRow* find_unconfirmed(UnconfirmedRows* rows, const std::string& identity);

// Removes the row waiting for `identity`, if any.
void drop_unconfirmed(UnconfirmedRows* rows, const std::string& identity);

// Asks the server behind `conn` (reconnecting as needed) whether the rows of
// one statement into `table` (a table name as written in the target list),
// sent at `sent_ms`, are stored; tries again every kConfirmRetryMs while
// kConfirmBudgetMs have not passed. Prints "*** MySQL Error: ..." for a try
// that fails. Effects only; the decisions are the functions above.
Confirmed confirm_rows(MYSQL* conn, const char* table, const std::vector<SentRow>& rows,
                       int64_t sent_ms);

// The same for the one row of `t` with `value`.
Confirmed confirm_row(MYSQL* conn, const Target& t, uint64_t value, int64_t sent_ms);

// Keeps the row of `t` (its `value`, the `reading` it would record, sent at
// `sent_ms`) waiting in `rows`, replacing one that waited for `t`.
void hold_unconfirmed(UnconfirmedRows* rows, const Target& t, uint64_t value, uint64_t reading,
                      int64_t sent_ms);

// What settle_waiting found for a target.
enum class Waiting { kNone, kStored, kNotStored, kUnknown };

// Before a target's reading is evaluated: settles the row that waits for `t`
// (none: kNone). Stored, `t` records the row's reading (target_record_reading)
// and *last_value takes it; stored or not, the row stops waiting, with its
// "*** Insert answer confirmed: ..." line; still unknown, it keeps waiting. A
// target added again (`target_new`) drops its row unasked. The caller holds
// the lock that guards `conn` and `rows`.
Waiting settle_waiting(MYSQL* conn, UnconfirmedRows* rows, Target* t, int target_new,
                       uint64_t* last_value);
