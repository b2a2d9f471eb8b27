// Batch workers: the id batches of one chunk shared out over several database
// connections at once (kelpconsolidate -j), one thread each.
//
// Design: the server runs one statement on one of its threads, so one
// connection working batch after batch leaves its other cores idle. The
// workers each own a connection, opened once for the run (db_connect_another,
// the session set up as the first one's) and closed at the end. run() starts
// one thread per connection; they take the item numbers in order from one
// counter under a mutex and report each item finished; the calling thread
// alone calls `done` for them (progress, counts), so the run's messages about
// its progress come from one thread. A failed item stops the handing out; the
// items already begun finish. Nothing else is shared: what `work` writes for
// item i is read by `done(i)` after the mutex passed it on.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class BatchWorkers {
 public:
  BatchWorkers() = default;
  ~BatchWorkers();
  BatchWorkers(const BatchWorkers&) = delete;
  BatchWorkers& operator=(const BatchWorkers&) = delete;

  // Opens `count` connections to `database` and sets up their sessions.
  // Returns 0; -1 after "kelpconsolidate: connection N of -j COUNT: ..." on
  // stderr (those opened stay until the end of the object).
  int open(const char* database, int count);

  // Calls work(conn, i) once for each item i of 0..count-1 on the workers'
  // connections, and done(i) on the calling thread after each, in the order
  // they finish. Returns 0; -1 when a call of work returned -1 (the items not
  // begun then are not worked on; done is called for the others that finished).
  int run(size_t count, const std::function<int(MYSQL* conn, size_t item)>& work,
          const std::function<void(size_t item)>& done);

 private:
  struct Close {
    void operator()(MYSQL* conn) const;
  };
  std::vector<std::unique_ptr<MYSQL, Close>> conns_;
};
