// Batch readers: worker threads with a connection each taking batch numbers
// from one counter.
#include "plotter/batch_readers.h"

#include <atomic>
#include <thread>
#include <vector>

#include "common/db_session.h"

namespace {

// Takes batches until none is left or one failed. Returns 0 or -1.
int batch_worker(MYSQL* conn, size_t batches, unsigned worker, std::atomic<size_t>* next,
                 std::atomic<bool>* failed,
                 const std::function<int(MYSQL*, size_t, unsigned)>& fn) {
  // Each fetch-and-add hands out a number once, so no two workers read the same batch. The counter
  // runs past the end: 3 batches and 2 workers leave it at 5.
  for (size_t b = (*next)++; b < batches && !*failed; b = (*next)++) {
    if (fn(conn, b, worker) < 0) {
      *failed = true;
      return -1;
    }
  }
  return 0;
}

}  // namespace

int run_batches(MYSQL* first, const char* database, size_t batches, unsigned readers,
                const std::function<int(MYSQL* conn, size_t batch, unsigned worker)>& fn) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  // No more workers than batches: 2 batches with 4 readers start one thread beside the caller.
  const unsigned count = batches < readers ? static_cast<unsigned>(batches) : readers;
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < count; ++w) {
    // `w` is copied because the loop goes on changing it; the rest is shared by reference.
    threads.emplace_back([&, w] {
      mysql_thread_init();
      MYSQL conn{};
      // A failed connection leaves `failed` alone, since the remaining workers draw its share from
      // the counter.
      if (db_connect_another(database, &conn) == 0) {
        batch_worker(&conn, batches, w, &next, &failed, fn);
        mysql_close(&conn);
      }
      mysql_thread_end();
    });
  }
  batch_worker(first, batches, 0, &next, &failed, fn);
  // The threads use this function's locals, so all must end before it returns.
  for (std::thread& t : threads) t.join();
  return failed ? -1 : 0;
}
