// Poll worker: the thread body that takes targets from the work queue, polls each
// with one SNMP GET, has the reading evaluated and inserts the row.
#pragma once

#include <cstdint>

struct Target;
struct WorkQueue;

// Thread body; `arg` is the worker's WorkerInfo slot. Never returns.
void* poll_worker(void* arg);

// Step 10: inserts the row of `t` (`value`; `reading` is what it would record
// as last_value) under the mutex of `queue`, over db_session. Returns 1 when
// the row is stored, also when its answer was lost and the server has it
// after all; a row whose answer was lost and that cannot be confirmed yet
// waits in unconfirmed_rows. Counts a stored row in poll_stats.
int worker_insert(WorkQueue* queue, const Target& t, uint64_t value, uint64_t reading);
