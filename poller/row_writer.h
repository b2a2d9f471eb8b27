// Row writer of the asynchronous engine: one thread that stores the rows of a
// round in batches, one INSERT per table and batch, while polling goes on.
//
// Design: the poll thread hands rows over (row_writer_add) and goes on polling;
// the writer takes everything handed over so far, groups it by table and sends
// bounded statements over db_session (bulk_insert.h where the server has bulk
// executions, else insert_statement.h), each under the WorkQueue mutex (so the
// shutdown never closes the connection under a statement). Each statement has
// an outcome: committed, not committed, or unknown (the answer was lost). Only a
// committed row moves its target's last_value on; a statement not committed
// keeps the difference, so the next round's row holds it. An unknown one is
// settled at once by asking the server whether its rows are there
// (lost_answer.h; one statement is one transaction, all rows or none); rows
// that cannot be settled yet wait in unconfirmed_rows, and each target's next
// poll settles its row before it forms a difference: nothing is lost or stored
// twice.
// During a round a target's last_value has one writer: this thread for a target
// with a row, the poll thread for the others. The round ends only after
// row_writer_drain, so a reload never frees a target the writer still holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Target;

// A row for `target` and what its round learns once the statement is settled.
struct PendingRow {
  Target* target = nullptr;  // lives until the round ends
  uint64_t value = 0;        // the value stored (insert_val)
  uint64_t reading = 0;      // becomes last_value when the row is committed
  int store_reading = 0;     // 1: `reading` may become last_value
};

// Starts the writer thread. Returns 0, or -1 (after "pthread_create error").
int row_writer_start();

// Hands `rows` to the writer; returns at once.
void row_writer_add(std::vector<PendingRow>* rows);

// Returns once every row handed over so far is settled.
void row_writer_drain();
