// The writer's two forms of a batch side by side: the same rows stored as
// multi-row INSERT text and as bulk executions of the prepared statement.
//
//   insert_bench [-c FILE] TABLE ROWS BATCH [REPEATS]
// Stores ROWS rows (ids 1..ROWS, as one round of as many targets) in batches of
// BATCH rows into TABLE (which must exist, e.g. CREATE TABLE t LIKE traffic),
// REPEATS times (default 7) in each form, alternating; prints per form the
// median seconds for the ROWS rows and rows per second, and the ratio. The
// database settings come from kelp.conf (FILE, or the usual search).
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "poller/bulk_insert.h"
#include "poller/insert_statement.h"

namespace {

double bench_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int store_text(MYSQL* conn, const char* table, const std::vector<InsertRow>& rows, size_t batch) {
  std::string text;
  for (size_t done = 0; done < rows.size();) {
    const size_t taken = build_insert(table, rows.data() + done, rows.size() - done, batch,
                                      SIZE_MAX, &text);
    if (mysql_real_query(conn, text.data(), text.size()) != 0) {
      fprintf(stderr, "insert_bench: %s\n", mysql_error(conn));
      return -1;
    }
    done += taken;
  }
  return 0;
}

int store_bulk(BulkInsert* bulk, const std::vector<InsertRow>& rows, size_t batch) {
  for (size_t done = 0; done < rows.size();) {
    const size_t taken = std::min(batch, rows.size() - done);
    if (bulk->execute(rows.data() + done, taken) != 0) {
      fprintf(stderr, "insert_bench: %s\n", bulk->error().c_str());
      return -1;
    }
    done += taken;
  }
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int bench(const char* table, size_t count, size_t batch, int repeats) {
  MYSQL conn;
  if (db_connect(config.DB_Database, &conn) != 0) return 1;
  if (!bulk_insert_supported(&conn)) {
    fprintf(stderr, "insert_bench: the server has no bulk executions\n");
    db_disconnect(&conn);
    return 1;
  }
  BulkInsert bulk;
  if (bulk.prepare(&conn, table) != 0) {
    fprintf(stderr, "insert_bench: %s\n", bulk.error().c_str());
    db_disconnect(&conn);
    return 1;
  }
  std::vector<InsertRow> rows;
  for (size_t i = 0; i < count; ++i) rows.push_back({static_cast<int32_t>(i + 1), 1000000 + i});
  std::vector<double> text_s, bulk_s;
  int rc = 0;
  for (int r = 0; r < repeats && rc == 0; ++r) {
    double start = bench_clock();
    rc |= store_text(&conn, table, rows, batch);
    text_s.push_back(bench_clock() - start);
    start = bench_clock();
    rc |= store_bulk(&bulk, rows, batch);
    bulk_s.push_back(bench_clock() - start);
  }
  if (rc == 0) {
    const double t = median(text_s), b = median(bulk_s);
    printf("text  %zu rows in batches of %zu: %.4f s, %.0f rows/s\n", count, batch, t, count / t);
    printf("bulk  %zu rows in batches of %zu: %.4f s, %.0f rows/s (%.2f x text)\n", count, batch, b,
           count / b, t / b);
  }
  db_disconnect(&conn);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  config_defaults(&config);
  const char* conf = nullptr;
  if (argc > 2 && strcmp(argv[1], "-c") == 0) {
    conf = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 4 || atoi(argv[2]) <= 0 || atoi(argv[3]) <= 0) {
    fprintf(stderr, "usage: %s [-c FILE] TABLE ROWS BATCH [REPEATS]\n", argv[0]);
    return 2;
  }
  config_load(conf, &config, stderr);
  const int repeats = argc > 4 ? std::max(1, atoi(argv[4])) : 7;
  return bench(argv[1], static_cast<size_t>(atoi(argv[2])), static_cast<size_t>(atoi(argv[3])),
               repeats);
}
