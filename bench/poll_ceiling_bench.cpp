// Ceilings for the poll engine's figures: the same SNMP GETs with one session per
// GET from N threads, and the same single-row inserts through one connection.
//
//   poll_ceiling_bench snmp PEER COMMUNITY OID COUNT THREADS
//   poll_ceiling_bench [-c FILE] insert TABLE COUNT
//   poll_ceiling_bench [-c FILE] both PEER COMMUNITY OID TABLE COUNT  (GET, then insert)
// The database settings come from kelp.conf (FILE, or the usual search).
// Prints one line: "<mode> <count> <threads> <seconds> <per second>".
#include <mysql.h>
#include <pthread.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "poller/snmp_value.h"

namespace {

double bench_clock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + tv.tv_usec / 1e6;
}

// Session set-up is serialised as in the poller, where it runs under the
// WorkQueue mutex; the exchange runs unlocked.
pthread_mutex_t bench_setup_mutex = PTHREAD_MUTEX_INITIALIZER;

int bench_one_get(const char* peer, const char* community, const char* oid_text) {
  SnmpSessionPtr session;
  PduPtr request;
  oid name[128];
  size_t name_len = 128;
  pthread_mutex_lock(&bench_setup_mutex);
  snmp_session_open(peer, community, 2, &session);
  request.reset(snmp_pdu_create(SNMP_MSG_GET));
  const int parsed = read_objid(oid_text, name, &name_len);
  pthread_mutex_unlock(&bench_setup_mutex);
  if (!session || !parsed) return -1;
  snmp_add_null_var(request.get(), name, name_len);
  netsnmp_pdu* response = nullptr;
  const int status = snmp_sess_synch_response(session.get(), request.release(), &response);
  PduPtr owned(response);
  return status == STAT_SUCCESS && response->errstat == SNMP_ERR_NOERROR ? 0 : -1;
}

int bench_snmp(const char* peer, const char* community, const char* oid_text, int count,
               int threads) {
  snmp_library_init();
  std::vector<std::thread> crew;
  std::vector<int> failures(threads, 0);
  const double start = bench_clock();
  for (int t = 0; t < threads; ++t) {
    const int share = count / threads + (t < count % threads ? 1 : 0);
    crew.emplace_back([=, &failures] {
      for (int i = 0; i < share; ++i) {
        if (bench_one_get(peer, community, oid_text) != 0) failures[t]++;
      }
    });
  }
  for (std::thread& t : crew) t.join();
  const double took = bench_clock() - start;
  int failed = 0;
  for (int f : failures) failed += f;
  printf("snmp %d %d %.3f %.0f\n", count, threads, took, count / took);
  if (failed) fprintf(stderr, "snmp: %d GETs failed\n", failed);
  return failed ? 1 : 0;
}

// GET then insert, one after the other, in one thread: what the poller does
// per target with a single worker.
int bench_get_then_insert(const char* peer, const char* community, const char* oid_text,
                          const char* table, int count) {
  snmp_library_init();
  MYSQL conn;
  if (db_connect(config.DB_Database, &conn) != 0) return 1;
  const std::string ident = sql_identifier(table);
  char statement[kStatementSize];
  int failed = 0;
  const double start = bench_clock();
  for (int i = 0; i < count; ++i) {
    if (bench_one_get(peer, community, oid_text) != 0) failed++;
    const int n = snprintf(statement, sizeof statement, "INSERT INTO %s VALUES (%d, NOW(), %llu)",
                           ident.c_str(), i + 1, static_cast<unsigned long long>(i));
    if (mysql_real_query(&conn, statement, static_cast<unsigned long>(n)) != 0) failed++;
  }
  const double took = bench_clock() - start;
  printf("get+insert %d 1 %.3f %.0f\n", count, took, count / took);
  db_disconnect(&conn);
  return failed ? 1 : 0;
}

int bench_insert(const char* table, int count) {
  MYSQL conn;
  if (db_connect(config.DB_Database, &conn) != 0) return 1;
  const std::string ident = sql_identifier(table);
  char statement[kStatementSize];
  int failed = 0;
  const double start = bench_clock();
  for (int i = 0; i < count; ++i) {
    const int n = snprintf(statement, sizeof statement, "INSERT INTO %s VALUES (%d, NOW(), %llu)",
                           ident.c_str(), i + 1, static_cast<unsigned long long>(i));
    if (mysql_real_query(&conn, statement, static_cast<unsigned long>(n)) != 0) failed++;
  }
  const double took = bench_clock() - start;
  printf("insert %d 1 %.3f %.0f\n", count, took, count / took);
  if (failed) fprintf(stderr, "insert: %d failed: %s\n", failed, mysql_error(&conn));
  db_disconnect(&conn);
  return failed ? 1 : 0;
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
  if (argc == 7 && strcmp(argv[1], "snmp") == 0) {
    return bench_snmp(argv[2], argv[3], argv[4], atoi(argv[5]), atoi(argv[6]));
  }
  if (argc == 4 && strcmp(argv[1], "insert") == 0) {
    config_load(conf, &config, stderr);
    return bench_insert(argv[2], atoi(argv[3]));
  }
  if (argc == 7 && strcmp(argv[1], "both") == 0) {
    config_load(conf, &config, stderr);
    return bench_get_then_insert(argv[2], argv[3], argv[4], argv[5], atoi(argv[6]));
  }
  fprintf(stderr,
          "usage: %s snmp PEER COMMUNITY OID COUNT THREADS\n"
          "       %s [-c FILE] insert TABLE COUNT\n"
          "       %s [-c FILE] both PEER COMMUNITY OID TABLE COUNT\n",
          argv[0], argv[0], argv[0]);
  return 2;
}
