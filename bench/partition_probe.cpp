// Partition probe: how far the answer to an INSERT can be trusted on a Galera
// node that is cut off from the other two while statements are in flight.
//
// Usage: partition_probe CLUSTER_DIR NODE MODE TRIES
//   CLUSTER_DIR of scripts/testcluster (started, root: cut needs nftables and a
//   cgroup per node), NODE 1-3 receives the statements, MODE one of
//     bulk     one bulk execution of a prepared INSERT of 32 rows, autocommit
//     text     one multi-row INSERT of 32 rows as SQL text, autocommit
//     txn      START TRANSACTION, the multi-row INSERT, COMMIT (the COMMIT's answer)
//     bulktxn  START TRANSACTION, the bulk execution, COMMIT
//     kelp     the poller's BulkInsert (poller/bulk_insert.h), which commits in a
//              transaction of its own on a cluster node
//     checked  the bulk execution, then SHOW STATUS wsrep_cluster_status and
//              wsrep_cluster_conf_id on the same connection: an answer counts as
//              success only when the node is still in the same primary view
//   TRIES cuts of the node, each while one writer sends statements back to
//   back; after each cut the node joins again and the rows of every statement
//   are looked for on every node.
// Prints one line per statement whose answer disagrees with what was found,
// and per try the statements by answer and rows found.
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "poller/bulk_insert.h"

namespace {

constexpr int kRows = 32;

std::string cluster_dir;
std::string script;

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int node_port(int n) {
  std::ifstream in(cluster_dir + "/cluster.env");
  std::string line;
  const std::string key = "KELP_NODE" + std::to_string(n) + "_PORT=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return atoi(line.c_str() + key.size());
  }
  return 0;
}

int cluster(const char* command, int node) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string n = std::to_string(node);
    execlp("bash", "bash", script.c_str(), command, cluster_dir.c_str(), n.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool connect_node(MYSQL* conn, int port, unsigned timeout) {
  mysql_init(conn);
  mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(conn, MYSQL_OPT_READ_TIMEOUT, &timeout);
  mysql_options(conn, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  return mysql_real_connect(conn, "127.0.0.1", "snmp", "snmp", "kelp", port, nullptr, 0) != nullptr;
}

// A status value of the connection's node ("" when there is none).
std::string status_of(MYSQL* conn, const char* name) {
  const std::string q = std::string("SHOW STATUS LIKE '") + name + "'";
  if (mysql_query(conn, q.c_str()) != 0) return "";
  MYSQL_RES* res = mysql_store_result(conn);
  std::string v;
  if (res != nullptr) {
    if (MYSQL_ROW row = mysql_fetch_row(res)) v = row[1] != nullptr ? row[1] : "";
    mysql_free_result(res);
  }
  return v;
}

struct Sent {
  unsigned long long batch = 0;
  unsigned error = 0;  // 0: reported stored
  std::string message;
  int64_t start_ms = 0;
  int64_t took_ms = 0;
};

// Sends the statement of one batch in `mode`. Returns 0 or the error number.
unsigned send_batch(MYSQL* conn, const std::string& mode, unsigned long long batch,
                    std::string* message) {
  auto fail = [&](unsigned e, const char* text) {
    *message = text;
    return e != 0 ? e : CR_UNKNOWN_ERROR;
  };
  const bool txn = mode == "txn" || mode == "bulktxn";
  if (txn && mysql_query(conn, "START TRANSACTION") != 0) return fail(mysql_errno(conn), mysql_error(conn));
  if (mode == "kelp") {
    BulkInsert bulk;
    std::vector<InsertRow> rows;
    for (int i = 1; i <= kRows; i++) rows.push_back(InsertRow{i, batch});
    unsigned e = bulk.prepare(conn, "probe");
    if (e == 0) e = bulk.execute(rows.data(), rows.size());
    if (e != 0) *message = bulk.error();
    return e;
  }
  if (mode == "text" || mode == "txn") {
    std::string q = "INSERT INTO `probe` VALUES ";
    for (int i = 1; i <= kRows; i++) {
      q += (i > 1 ? ",(" : "(") + std::to_string(i) + ",NOW()," + std::to_string(batch) + ")";
    }
    if (mysql_real_query(conn, q.data(), q.size()) != 0) return fail(mysql_errno(conn), mysql_error(conn));
  } else {
    MYSQL_STMT* st = mysql_stmt_init(conn);
    static const char kInsert[] = "INSERT INTO `probe` VALUES (?, NOW(), ?)";
    if (mysql_stmt_prepare(st, kInsert, sizeof kInsert - 1) != 0) {
      const unsigned e = fail(mysql_stmt_errno(st), mysql_stmt_error(st));
      mysql_stmt_close(st);
      return e;
    }
    int ids[kRows];
    unsigned long long values[kRows];
    for (int i = 0; i < kRows; i++) {
      ids[i] = i + 1;
      values[i] = batch;
    }
    MYSQL_BIND bind[2];
    memset(bind, 0, sizeof bind);
    bind[0].buffer_type = MYSQL_TYPE_LONG;
    bind[0].buffer = ids;
    bind[1].buffer_type = MYSQL_TYPE_LONGLONG;
    bind[1].buffer = values;
    bind[1].is_unsigned = 1;
    unsigned int size = kRows;
    mysql_stmt_attr_set(st, STMT_ATTR_ARRAY_SIZE, &size);
    mysql_stmt_bind_param(st, bind);
    std::string conf;
    if (mode == "checked") conf = status_of(conn, "wsrep_cluster_conf_id");
    if (mysql_stmt_execute(st) != 0) {
      const unsigned e = fail(mysql_stmt_errno(st), mysql_stmt_error(st));
      mysql_stmt_close(st);
      return e;
    }
    mysql_stmt_close(st);
    if (mode == "checked") {
      const std::string after = status_of(conn, "wsrep_cluster_conf_id");
      const std::string prim = status_of(conn, "wsrep_cluster_status");
      if (after != conf || prim != "Primary") {
        return fail(ER_ERROR_DURING_COMMIT, ("view moved: " + conf + " -> " + after + " " + prim).c_str());
      }
    }
  }
  if (txn && mysql_query(conn, "COMMIT") != 0) return fail(mysql_errno(conn), mysql_error(conn));
  return 0;
}

// Rows per batch found on node `n` among the batches from `first` on.
std::map<unsigned long long, int> found_on(int n, unsigned long long first, bool* ok) {
  std::map<unsigned long long, int> found;
  MYSQL conn;
  *ok = false;
  if (connect_node(&conn, node_port(n), 20) && mysql_query(&conn, "SET SESSION wsrep_sync_wait = 1") == 0) {
    const std::string q = "SELECT counter, COUNT(*) FROM `probe` WHERE counter >= " +
                          std::to_string(first) + " GROUP BY counter";
    if (mysql_query(&conn, q.c_str()) == 0) {
      MYSQL_RES* res = mysql_store_result(&conn);
      while (MYSQL_ROW row = mysql_fetch_row(res)) found[strtoull(row[0], nullptr, 10)] = atoi(row[1]);
      mysql_free_result(res);
      *ok = true;
    }
  }
  if (!*ok) fprintf(stderr, "node %d: %s\n", n, mysql_error(&conn));
  mysql_close(&conn);
  return found;
}

bool wait_synced(int node, int seconds) {
  for (int i = 0; i < seconds * 4; i++) {
    MYSQL conn;
    bool synced = false;
    if (connect_node(&conn, node_port(node), 2)) {
      synced = status_of(&conn, "wsrep_local_state") == "4" &&
               status_of(&conn, "wsrep_cluster_status") == "Primary";
    }
    mysql_close(&conn);
    if (synced) return true;
    usleep(250000);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: partition_probe CLUSTER_DIR NODE MODE TRIES\n");
    return 2;
  }
  cluster_dir = argv[1];
  const int node = atoi(argv[2]);
  const std::string mode = argv[3];
  const int tries = atoi(argv[4]);
  std::string self = argv[0];
  script = self.substr(0, self.rfind('/')) + "/../../scripts/testcluster";
  if (getenv("KELP_TESTCLUSTER") != nullptr) script = getenv("KELP_TESTCLUSTER");
  mysql_library_init(0, nullptr, nullptr);
  {
    MYSQL c;
    if (!connect_node(&c, node_port(1), 10) ||
        mysql_query(&c, "CREATE TABLE IF NOT EXISTS `probe` (`id` INT NOT NULL, `dtime` DATETIME NOT "
                        "NULL, `counter` BIGINT UNSIGNED NOT NULL, KEY (`counter`))") != 0) {
      fprintf(stderr, "probe table: %s\n", mysql_error(&c));
      return 1;
    }
    mysql_close(&c);
  }
  srand(static_cast<unsigned>(time(nullptr)));
  int false_success = 0, false_failure = 0, partial = 0, diverged = 0, statements = 0;
  for (int t = 1; t <= tries; t++) {
    const unsigned long long first = static_cast<unsigned long long>(time(nullptr)) * 1000;
    std::vector<Sent> sent;
    std::atomic<bool> stop{false};
    std::atomic<bool> writer_done{false};
    std::thread writer([&] {
      MYSQL conn;
      if (!connect_node(&conn, node_port(node), 30)) {
        writer_done = true;
        return;
      }
      int refused = 0;
      for (unsigned long long b = first; !stop && refused < 3; b++) {
        Sent s;
        s.batch = b;
        s.start_ms = now_ms();
        s.error = send_batch(&conn, mode, b, &s.message);
        s.took_ms = now_ms() - s.start_ms;
        if (s.error != 0 && (mode == "txn" || mode == "bulktxn")) mysql_query(&conn, "ROLLBACK");
        refused = s.error != 0 ? refused + 1 : 0;
        sent.push_back(s);
        if (s.error == CR_SERVER_LOST || s.error == CR_SERVER_GONE_ERROR) break;
      }
      mysql_close(&conn);
      writer_done = true;
    });
    usleep(static_cast<useconds_t>(300000 + rand() % 500000));
    const int64_t cut_ms = now_ms();
    cluster("cut", node);
    // The writer ends after three failures in a row; the cut lasts 15 s at most.
    for (int i = 0; i < 150 && !writer_done; i++) usleep(100000);
    stop = true;
    writer.join();
    cluster("join", node);
    const bool back = wait_synced(node, 90);
    std::map<unsigned long long, int> on[4];
    bool ok[4] = {false, true, true, true};
    for (int n = 1; n <= 3; n++) on[n] = found_on(n, first, &ok[n]);
    int counts[2][3] = {};  // [reported ok][none, partial, all found on the others]
    for (const Sent& s : sent) {
      statements++;
      int others = -1;
      bool same = true;
      for (int n = 1; n <= 3; n++) {
        const int f = on[n].count(s.batch) ? on[n][s.batch] : 0;
        if (n != node && others < 0) others = f;
        if (n != node && f != others) same = false;
        if (n == node && back && f != (on[n == 1 ? 2 : 1].count(s.batch) ? on[n == 1 ? 2 : 1][s.batch] : 0)) same = false;
      }
      const int found = others == 0 ? 0 : others == kRows ? 2 : 1;
      counts[s.error == 0][found]++;
      if (!same) diverged++;
      if (found == 1) partial++;
      const bool wrong = (s.error == 0) != (found == 2);
      if (wrong) (s.error == 0 ? false_success : false_failure)++;
      if (wrong || !same || s.took_ms > 300) {
        printf("try %d batch +%llu at cut%+lld ms took %lld ms: %s (%u %s), rows on nodes %d/%d/%d%s\n",
               t, s.batch - first, static_cast<long long>(s.start_ms - cut_ms),
               static_cast<long long>(s.took_ms), s.error == 0 ? "stored" : "failed", s.error,
               s.message.c_str(), on[1].count(s.batch) ? on[1][s.batch] : 0,
               on[2].count(s.batch) ? on[2][s.batch] : 0, on[3].count(s.batch) ? on[3][s.batch] : 0,
               !wrong ? "" : s.error == 0 ? "  <-- answered stored, on no node"
                                          : "  <-- failed, yet stored");
      }
    }
    printf("try %d (%s): %zu statements; answered stored: %d found, %d missing, %d partial; "
           "answered failed: %d found, %d missing; node %d %s\n",
           t, mode.c_str(), sent.size(), counts[1][2], counts[1][0], counts[1][1], counts[0][2],
           counts[0][0], node, back ? "synced again" : "NOT synced again");
    fflush(stdout);
    if (!back) break;
  }
  printf("%s: %d tries, %d statements, %d answered stored but missing, %d answered failed but "
         "stored, %d partial, %d differing between nodes\n",
         mode.c_str(), tries, statements, false_success, false_failure, partial, diverged);
  return 0;
}
