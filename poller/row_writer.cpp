// Row writer: the hand-over queue, the writer thread, statements per table and
// the settling of each statement's rows by its outcome.
#include "poller/row_writer.h"

#include <mysql.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "common/clock.h"
#include "common/config.h"
#include "common/db_calls.h"
#include "common/diag.h"
#include "poller/bulk_insert.h"
#include "poller/insert_statement.h"
#include "poller/lost_answer.h"
#include "poller/mutex_lock.h"
#include "poller/mysql_thread_guard.h"
#include "poller/poll_stats.h"
#include "poller/poller_state.h"
#include "poller/statement_error.h"
#include "poller/target_hash.h"
#include "poller/work_queue.h"

namespace {

constexpr size_t kInsertStatementMax = 512 * 1024;  // bytes of one statement

// The hand-over between the poll thread and the writer.
struct RowQueue {
  Mutex mutex;
  pthread_cond_t more = PTHREAD_COND_INITIALIZER;  // rows were handed over
  pthread_cond_t idle = PTHREAD_COND_INITIALIZER;  // no row left and none in work
  std::vector<PendingRow> rows GUARDED_BY(mutex);  // not yet taken
  int busy GUARDED_BY(mutex) = 0;                  // 1 while rows are in work
};

RowQueue row_queue;

// One statement and the rows it stores.
struct WriterStatement {
  std::string_view table;
  const InsertRow* values = nullptr;
  const PendingRow* const* rows = nullptr;
  size_t count = 0;
};

// What the writer keeps from one statement to the next: the prepared bulk
// statement of each table it has written to.
struct WriterState {
  std::vector<std::pair<std::string, BulkInsert>> bulk;

  BulkInsert* bulk_for(std::string_view table) {
    for (auto& [name, statement] : bulk) {
      if (name == table) return &statement;
    }
    bulk.emplace_back(std::string(table), BulkInsert());
    return &bulk.back().second;
  }
};

// After a statement whose answer was lost: finds out whether its rows (one
// transaction: all or none) are stored; rows not confirmed either way wait in
// unconfirmed_rows, and their targets' next polls settle them first. Call
// with the WorkQueue mutex held.
StatementOutcome writer_settle_lost(const WriterStatement& st, int64_t sent_ms) {
  std::vector<SentRow> sent;
  sent.reserve(st.count);
  for (size_t i = 0; i < st.count; ++i) {
    sent.push_back(SentRow{st.rows[i]->target->interface_id, st.rows[i]->value});
  }
  const std::string name(st.table);
  switch (confirm_rows(db_session.get(), name.c_str(), sent, sent_ms)) {
    case Confirmed::kStored:
      printf("*** Insert answer lost: %zu rows found in %s, their differences are stored.\n",
             st.count, name.c_str());
      return StatementOutcome::kCommitted;
    case Confirmed::kNotStored:
      printf("*** Insert answer lost: %zu rows not in %s, the next rows carry their differences.\n",
             st.count, name.c_str());
      return StatementOutcome::kNotCommitted;
    case Confirmed::kUnknown:
      break;
  }
  for (size_t i = 0; i < st.count; ++i) {
    const PendingRow& r = *st.rows[i];
    hold_unconfirmed(&unconfirmed_rows, *r.target, r.value, r.reading, sent_ms);
  }
  printf("*** Insert answer lost: %zu rows of %s not confirmed yet, their targets wait.\n",
         st.count, name.c_str());
  return StatementOutcome::kUnknown;
}

// The outcome of a statement the server did not confirm (sent at `sent_ms`,
// failed with client or server error `error`, `message`), after its message;
// called with the WorkQueue mutex held, so it may still use the connection.
// This is the one place that decides what a failure means for the rows: when
// the answer was lost (lost_answer.h), the server is asked whether the rows arrived.
StatementOutcome writer_failed_statement(unsigned error, const char* message,
                                         const WriterStatement& st, int64_t sent_ms) {
  printf("*** MySQL Error: %s\n", message);
  const StatementOutcome outcome = statement_outcome(error);
  if (outcome != StatementOutcome::kUnknown) return outcome;
  return writer_settle_lost(st, sent_ms);
}

// The statement as SQL text over db_session; the connection reconnects by
// itself when it was lost before the statement was sent.
StatementOutcome writer_execute_text(const WriterStatement& st, const std::string& text) {
  console(3, "SQL: %s\n", text.c_str());
  const int64_t sent_ms = steady_ms();
  MYSQL* conn = db_session.get();
  if (db_calls.query(conn, text.data(), text.size()) == 0) return StatementOutcome::kCommitted;
  return writer_failed_statement(db_calls.error_number(conn), db_calls.error_text(conn), st,
                                 sent_ms);
}

// The statement as one bulk execution of the table's prepared statement. The
// ping reconnects a lost connection, as the send of a text statement would,
// and the statement is prepared again on the new one. Nothing was run when
// the ping or the preparation fails: only the execution can lose its answer.
StatementOutcome writer_execute_bulk(WriterState* state, const WriterStatement& st) {
  if (diag_enabled(3)) {
    std::string text;
    build_insert(st.table, st.values, st.count, st.count, SIZE_MAX, &text);
    console(3, "SQL: %s\n", text.c_str());
  }
  if (db_calls.ping(db_session.get()) != 0) {
    printf("*** MySQL Error: %s\n", db_calls.error_text(db_session.get()));
    return StatementOutcome::kNotCommitted;
  }
  BulkInsert* bulk = state->bulk_for(st.table);
  if (!bulk->prepared_on(db_session.get()) && bulk->prepare(db_session.get(), st.table) != 0) {
    printf("*** MySQL Error: %s\n", bulk->error().c_str());
    return StatementOutcome::kNotCommitted;
  }
  const int64_t sent_ms = steady_ms();
  const unsigned error = bulk->execute(st.values, st.count);
  if (error == 0) return StatementOutcome::kCommitted;
  return writer_failed_statement(error, bulk->error().c_str(), st, sent_ms);
}

// Applies `outcome` to the rows of one statement: a committed row moves its
// target's last_value on and counts as inserted; any other keeps the
// difference for the next round (an unknown outcome too, until it is resolved).
void writer_settle(const PendingRow* const* rows, size_t count, StatementOutcome outcome) {
  if (outcome != StatementOutcome::kCommitted) return;
  for (size_t i = 0; i < count; ++i) {
    if (rows[i]->store_reading) target_record_reading(rows[i]->target, rows[i]->reading);
  }
  PollCounts counts;
  counts.db_inserts = static_cast<int>(count);
  poll_stats_add(&poll_stats, counts);
}

// Stores the rows of one table in statements of at most Async_InsertRows rows:
// bulk executions where the server has them, else SQL text of at most
// kInsertStatementMax bytes; each under the WorkQueue mutex, so the shutdown
// never closes the connection under a statement.
void writer_store_table(WriterState* state, std::string_view table,
                        const std::vector<const PendingRow*>& rows) {
  std::vector<InsertRow> values;
  values.reserve(rows.size());
  for (const PendingRow* r : rows) values.push_back(InsertRow{r->target->interface_id, r->value});
  const size_t max_rows = static_cast<size_t>(config.Async_InsertRows);
  std::string text;
  size_t done = 0;
  while (done < rows.size()) {
    MutexLock lock(&work_queue.mutex);
    const size_t left = values.size() - done;
    const int bulk = bulk_insert_supported(db_session.get());
    const size_t taken = bulk ? std::min(left, max_rows)
                              : build_insert(table, values.data() + done, left, max_rows,
                                             kInsertStatementMax, &text);
    if (taken == 0) {
      printf("*** MySQL Error: statement for table %s too long\n", table.data());
      return;
    }
    const WriterStatement st{table, values.data() + done, rows.data() + done, taken};
    writer_settle(st.rows, st.count,
                  bulk ? writer_execute_bulk(state, st) : writer_execute_text(st, text));
    done += taken;
  }
}

// Groups `rows` by table, in the order each table first appears, and stores them.
void writer_store(WriterState* state, const std::vector<PendingRow>& rows) {
  std::vector<std::pair<std::string_view, std::vector<const PendingRow*>>> tables;
  for (const PendingRow& r : rows) {
    const std::string_view table(r.target->table);
    auto it = tables.begin();
    while (it != tables.end() && it->first != table) ++it;
    if (it == tables.end()) {
      tables.emplace_back(table, std::vector<const PendingRow*>());
      it = tables.end() - 1;
    }
    it->second.push_back(&r);
  }
  for (const auto& [table, list] : tables) writer_store_table(state, table, list);
}

void* row_writer_thread(void*) {
  MysqlThreadGuard mysql_thread;
  WriterState state;
  std::vector<PendingRow> work;
  for (;;) {
    {
      MutexLock lock(&row_queue.mutex);
      while (row_queue.rows.empty()) queue_wait(&row_queue.more, &row_queue.mutex);
      work.swap(row_queue.rows);
      row_queue.busy = 1;
    }
    writer_store(&state, work);
    work.clear();
    MutexLock lock(&row_queue.mutex);
    row_queue.busy = 0;
    if (row_queue.rows.empty()) queue_broadcast(&row_queue.idle);
  }
  return nullptr;
}

}  // namespace

int row_writer_start() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, row_writer_thread, nullptr) != 0) {
    puts("pthread_create error");
    return -1;
  }
  return 0;
}

void row_writer_add(std::vector<PendingRow>* rows) {
  if (rows->empty()) return;
  MutexLock lock(&row_queue.mutex);
  if (row_queue.rows.empty()) {
    row_queue.rows.swap(*rows);
  } else {
    row_queue.rows.insert(row_queue.rows.end(), rows->begin(), rows->end());
  }
  rows->clear();
  queue_broadcast(&row_queue.more);
}

void row_writer_drain() {
  MutexLock lock(&row_queue.mutex);
  while (!row_queue.rows.empty() || row_queue.busy) queue_wait(&row_queue.idle, &row_queue.mutex);
}
