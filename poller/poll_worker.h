// Poll worker: the thread body that takes targets from the work queue, polls each
// with one SNMP GET, has the reading evaluated and inserts the row.
#pragma once

// Thread body; `arg` is the worker's WorkerInfo slot. Never returns.
void* poll_worker(void* arg);
