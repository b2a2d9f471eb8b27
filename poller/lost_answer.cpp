// Lost answer: which errors leave an insert's outcome open, and the check after
// a reconnection that settles it.
#include "poller/lost_answer.h"

#include <mysqld_error.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/clock.h"
#include "common/console.h"
#include "common/db_calls.h"
#include "common/db_session.h"
#include "poller/statement_error.h"
#include "poller/target_identity.h"

namespace {

// One try: causal reads on (ignored where the server has no such variable),
// then the count. Returns the count, or -1 when there is no answer.
long long confirm_once(MYSQL* conn, const char* statement) {
  // The result is not checked: if the connection is still down, the next query fails and reports
  // it.
  db_calls.ping(conn);
  // Sent on every try, because a reconnection starts a new session in which the earlier setting is
  // gone.
  static const char kCausal[] = "SET SESSION wsrep_sync_wait = 1";
  if (db_calls.query(conn, kCausal, sizeof kCausal - 1) != 0 &&
      db_calls.error_number(conn) != ER_UNKNOWN_SYSTEM_VARIABLE) {
    printf("*** MySQL Error: %s\n", db_calls.error_text(conn));
    return -1;
  }
  if (db_calls.query(conn, statement, strlen(statement)) != 0) {
    printf("*** MySQL Error: %s\n", db_calls.error_text(conn));
    return -1;
  }
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(db_calls.store_result(conn),
                                                          db_calls.free_result);
  if (!result) {
    printf("*** MySQL Error: %s\n", db_calls.error_text(conn));
    return -1;
  }
  MYSQL_ROW row = db_calls.fetch_row(result.get());
  // Like the failures above, a missing count is -1 and not 0, as 0 would be read as proof that the
  // row was not stored.
  if (row == nullptr || row[0] == nullptr) return -1;
  return atoll(row[0]);
}

}  // namespace

int answer_lost(unsigned error) {
  return statement_outcome(error) == StatementOutcome::kUnknown ? 1 : 0;
}

int64_t confirm_window(int64_t elapsed_ms) {
  if (elapsed_ms < 0) elapsed_ms = 0;
  // Rounded up to whole seconds before the slack is added, so the window does not end short of the
  // insert: 1500 ms gives 2 + 1 = 3 seconds, and 0 ms gives 1.
  return (elapsed_ms + 999) / 1000 + kClockSlack;
}

std::string unconfirmed_identity(const Target& t) { return identity_key(t); }

// The pointer goes into the vector, so it holds only until a row is added or dropped.
UnconfirmedRow* find_unconfirmed(UnconfirmedRows* rows, const std::string& identity) {
  for (UnconfirmedRow& r : rows->rows) {
    if (r.identity == identity) return &r;
  }
  return nullptr;
}

void drop_unconfirmed(UnconfirmedRows* rows, const std::string& identity) {
  for (auto it = rows->rows.begin(); it != rows->rows.end(); ++it) {
    // Stopping at the first match is enough, since hold_unconfirmed drops the old row of an
    // identity before it adds a new one.
    if (it->identity == identity) {
      rows->rows.erase(it);
      rows->waiting.store(rows->rows.size(), std::memory_order_relaxed);
      return;
    }
  }
}

std::string confirm_statement(const std::string& table, const std::vector<SentRow>& rows,
                              int64_t window) {
  // Both sides of the comparison use server time; the client contributes only a length in seconds,
  // so its own wall clock does not matter.
  const std::string since = "dtime >= NOW() - INTERVAL " + std::to_string(window) + " SECOND";
  if (rows.size() == 1) {
    return "SELECT COUNT(*) FROM " + table + " WHERE id = " + std::to_string(rows[0].id) +
           " AND counter = " + std::to_string(rows[0].counter) + " AND " + since;
  }
  // Repeated pairs count once here, as in distinct_rows: rows (7, 100), (7, 100) and (8, 5) are
  // stored when the count is 2. `rows` must not be empty, or the parentheses would hold no
  // condition.
  std::string text =
      "SELECT COUNT(DISTINCT id, counter) FROM " + table + " WHERE " + since + " AND (";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += " OR ";
    text += "(id = " + std::to_string(rows[i].id) +
            " AND counter = " + std::to_string(rows[i].counter) + ")";
  }
  text += ")";
  return text;
}

size_t distinct_rows(const std::vector<SentRow>& rows) {
  std::vector<std::pair<int32_t, uint64_t>> pairs;
  pairs.reserve(rows.size());
  for (const SentRow& r : rows) pairs.emplace_back(r.id, r.counter);
  // std::unique removes only neighbouring duplicates, so the pairs have to be sorted first.
  std::sort(pairs.begin(), pairs.end());
  return static_cast<size_t>(std::unique(pairs.begin(), pairs.end()) - pairs.begin());
}

Confirmed confirm_decision(long long matched, size_t distinct) {
  if (matched < 0) return Confirmed::kUnknown;
  // The count may exceed `distinct`, because the one-row statement counts every matching row: two
  // equal rows in the window give 2 against 1. Of three distinct pairs, two found means not
  // stored.
  return static_cast<size_t>(matched) >= distinct ? Confirmed::kStored : Confirmed::kNotStored;
}

Confirmed confirm_rows(MYSQL* conn, const char* table, const std::vector<SentRow>& rows,
                       int64_t sent_ms) {
  const std::string ident = sql_identifier(table);
  const size_t distinct = distinct_rows(rows);
  const int64_t first = steady_ms();
  // The first try runs whatever the clock says. The budget limits when a try may start, not how
  // long it takes, so the call can last longer than kConfirmBudgetMs.
  for (int attempt = 0; attempt == 0 || steady_ms() - first < kConfirmBudgetMs; attempt++) {
    if (attempt > 0) console_sleep_us(static_cast<uint64_t>(kConfirmRetryMs) * 1000);
    // Built again for each try, because the window must grow with the time spent waiting. sent_ms
    // has to come from steady_ms() too, or the elapsed time means nothing.
    const std::string statement =
        confirm_statement(ident, rows, confirm_window(steady_ms() - sent_ms));
    const Confirmed found = confirm_decision(confirm_once(conn, statement.c_str()), distinct);
    if (found != Confirmed::kUnknown) return found;
  }
  return Confirmed::kUnknown;
}

Confirmed confirm_row(MYSQL* conn, const Target& t, uint64_t value, int64_t sent_ms) {
  return confirm_rows(conn, t.table, {SentRow{t.interface_id, value}}, sent_ms);
}

void hold_unconfirmed(UnconfirmedRows* rows, const Target& t, uint64_t value, uint64_t reading,
                      int64_t sent_ms) {
  UnconfirmedRow row;
  row.identity = unconfirmed_identity(t);
  row.value = value;
  row.reading = reading;
  row.sent_ms = sent_ms;
  // Dropping first keeps one row per identity. It must also precede the push, which moves
  // row.identity away.
  drop_unconfirmed(rows, row.identity);
  rows->rows.push_back(std::move(row));
  rows->waiting.store(rows->rows.size(), std::memory_order_relaxed);
}

Waiting settle_waiting(MYSQL* conn, UnconfirmedRows* rows, Target* t, int target_new,
                       uint64_t* last_value) {
  if (rows->rows.empty()) return Waiting::kNone;
  const std::string identity = unconfirmed_identity(*t);
  UnconfirmedRow* row = find_unconfirmed(rows, identity);
  if (row == nullptr) return Waiting::kNone;
  // This is also the result for a target added again: its row is dropped below without a query,
  // and *last_value stays as it was.
  Waiting result = Waiting::kNotStored;
  if (!target_new) {
    const unsigned long long v = static_cast<unsigned long long>(row->value);
    switch (confirm_row(conn, *t, row->value, row->sent_ms)) {
      case Confirmed::kStored:
        printf("*** Insert answer confirmed: row (%d, %llu) found in %s.\n", t->interface_id, v,
               t->table);
        // The target and the caller's copy of L both move on, so the evaluation that follows does
        // not count the stored difference a second time.
        target_record_reading(t, row->reading);
        *last_value = row->reading;
        result = Waiting::kStored;
        break;
      case Confirmed::kNotStored:
        printf("*** Insert answer confirmed: row (%d, %llu) not in %s.\n", t->interface_id, v,
               t->table);
        break;
      case Confirmed::kUnknown:
        // Returns past the drop below, so the row keeps waiting and a later call asks again.
        return Waiting::kUnknown;
    }
  }
  // Erasing ends the life of what `row` points to, so this comes after its last use.
  drop_unconfirmed(rows, identity);
  return result;
}
