// Batch workers: one thread per connection taking item numbers from a shared
// counter, the calling thread collecting the finished ones.
#include "consolidate/batch_workers.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>

#include "common/db_session.h"
#include "consolidate/step_store.h"
#include "consolidate/work_mutex.h"

namespace {

// What the workers of one run() share.
struct Board {
  WorkMutex mutex;
  std::condition_variable_any changed;
  size_t next GUARDED_BY(mutex) = 0;
  std::deque<size_t> finished GUARDED_BY(mutex);
  unsigned running GUARDED_BY(mutex) = 0;
  bool failed GUARDED_BY(mutex) = false;
};

// The next item to work on, or false when there is none or one failed.
bool board_take(Board* b, size_t count, size_t* item) {
  WorkLock lock(&b->mutex);
  if (b->failed || b->next >= count) return false;
  *item = b->next++;
  return true;
}

void board_finish(Board* b, size_t item, int rc) {
  WorkLock lock(&b->mutex);
  if (rc < 0)
    b->failed = true;
  else
    b->finished.push_back(item);
  b->changed.notify_all();
}

void board_leave(Board* b) {
  WorkLock lock(&b->mutex);
  b->running--;
  b->changed.notify_all();
}

void worker(Board* b, MYSQL* conn, size_t count,
            const std::function<int(MYSQL* conn, size_t item)>& work) {
  mysql_thread_init();
  size_t item = 0;
  while (board_take(b, count, &item)) board_finish(b, item, work(conn, item));
  mysql_thread_end();
  board_leave(b);
}

// Waits for the next finished item; false when every worker has left and
// none is left to report.
bool board_wait(Board* b, size_t* item) {
  WorkLock lock(&b->mutex);
  while (b->finished.empty() && b->running > 0) b->changed.wait(b->mutex);
  if (b->finished.empty()) return false;
  *item = b->finished.front();
  b->finished.pop_front();
  return true;
}

}  // namespace

void BatchWorkers::Close::operator()(MYSQL* conn) const {
  mysql_close(conn);
  delete conn;
}

BatchWorkers::~BatchWorkers() = default;

int BatchWorkers::open(const char* database, int count) {
  for (int n = 1; n <= count; ++n) {
    auto conn = std::make_unique<MYSQL>();
    if (db_connect_another(database, conn.get()) < 0) {
      fprintf(stderr, "kelpconsolidate: connection %d of -j %d could not be opened\n", n, count);
      return -1;
    }
    conns_.emplace_back(conn.release());
    if (store_prepare(conns_.back().get(), database) < 0) {
      fprintf(stderr, "kelpconsolidate: connection %d of -j %d could not be set up\n", n, count);
      return -1;
    }
  }
  return 0;
}

int BatchWorkers::run(size_t count, const std::function<int(MYSQL* conn, size_t item)>& work,
                      const std::function<void(size_t item)>& done) {
  Board board;
  std::vector<std::thread> threads;
  {
    WorkLock lock(&board.mutex);
    board.running = static_cast<unsigned>(conns_.size());
  }
  for (const auto& conn : conns_)
    threads.emplace_back(worker, &board, conn.get(), count, std::cref(work));
  size_t item = 0;
  while (board_wait(&board, &item)) done(item);
  for (std::thread& t : threads) t.join();
  WorkLock lock(&board.mutex);
  return board.failed ? -1 : 0;
}
