// Batch readers: the batches of a long read (the overview's range queries)
// shared out over a few database connections at once, one thread each.
//
// Design: the server reads one statement on one of its threads, so one
// connection reading batch after batch leaves its other cores idle; a day of
// 10,000 interfaces is 40 range queries of 144,000 rows each. run_batches
// gives the batch numbers out from one atomic counter to `readers` workers:
// the calling thread on the connection it already has, the others each on a
// connection of their own, opened in the worker (db_connect_another) and
// closed there. A worker owns everything `fn` writes for it (the caller keeps
// one result per worker and merges them after run_batches returns, when every
// worker is joined); nothing else is shared. A connection that cannot be
// opened only means one reader less.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <functional>

constexpr unsigned kBatchReaders = 4;  // connections reading at once, the caller's one of them

// Calls fn(conn, batch, worker) once for each batch of 0..batches-1, on up to
// `readers` connections at once (worker 0: `first`, in the calling thread;
// workers 1..readers-1 on connections to `database` of their own). Returns 0;
// -1 when one call returned -1 (the batches not begun yet are then not read).
int run_batches(MYSQL* first, const char* database, size_t batches, unsigned readers,
                const std::function<int(MYSQL* conn, size_t batch, unsigned worker)>& fn);
