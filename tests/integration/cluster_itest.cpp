// Cluster test of kelppoll through the real executables: a three-node MariaDB
// Galera cluster behind haproxy (scripts/testcluster), two pollers sharing one
// target list (Poller_Share 1/2 with the worker threads' single-row inserts,
// 2/2 with the asynchronous engine's batches) against a private snmpd, and the node
// that receives the inserts killed with SIGKILL, again and again, under load,
// each time recovered and rejoined; or cut off from the other two (its group
// traffic dropped by nftables rules of the cluster's own, scripts/testcluster
// cut) while batches are in flight, and joined again. Afterwards every target's
// stored differences add up exactly to how far its counter moved, every node
// holds the same rows, and (after the kills) a plotter pointed at each node
// draws the same graph.
//
// The test starts its own cluster and snmpd in a temp folder and stops them by
// pid when it ends, also when it fails. Every wait is bounded.
#include <fcntl.h>
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/integration/poller_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTargets = 120;         // about 120 rows a second into the cluster
constexpr int kKills = 3;             // kills of the node receiving the inserts
constexpr int kPartitions = 4;        // cuts of the node receiving the inserts
constexpr unsigned long long kStart = 1000;
constexpr const char* kTable = "cluster_traffic";

std::string script(const std::string& name) { return source_dir() + "/scripts/" + name; }

RunOptions within(double seconds) {
  RunOptions o;
  o.timeout_seconds = seconds;
  return o;
}

// Rows of `sql` read from the node on 127.0.0.1:`port` after a causal wait, so
// the answer holds every write set committed in the cluster before it.
std::vector<std::string> node_rows(int port, const std::string& sql, bool* ok) {
  std::vector<std::string> rows;
  *ok = false;
  MYSQL conn;
  mysql_init(&conn);
  unsigned timeout = 5;
  mysql_options(&conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(&conn, MYSQL_OPT_READ_TIMEOUT, &timeout);
  if (mysql_real_connect(&conn, "127.0.0.1", "snmp", "snmp", "kelp",
                         static_cast<unsigned>(port), nullptr, 0) != nullptr &&
      mysql_query(&conn, "SET SESSION wsrep_sync_wait = 1") == 0 &&
      mysql_query(&conn, sql.c_str()) == 0) {
    MYSQL_RES* res = mysql_store_result(&conn);
    if (res == nullptr && mysql_field_count(&conn) == 0) *ok = true;  // no result set
    if (res != nullptr) {
      const unsigned fields = mysql_num_fields(res);
      while (MYSQL_ROW row = mysql_fetch_row(res)) {
        std::string line;
        for (unsigned i = 0; i < fields; i++) {
          if (i > 0) line += ' ';
          line += row[i] != nullptr ? row[i] : "NULL";
        }
        rows.push_back(line);
      }
      mysql_free_result(res);
      *ok = true;
    }
  }
  if (!*ok) fprintf(stderr, "node %d: %s\n", port, mysql_error(&conn));
  mysql_close(&conn);
  return rows;
}

class ClusterTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; i++) pollers_[i] = poller(i + 1, {});
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_FALSE(bin_dir().empty()) << "KELP_BIN_DIR is not set";
    // One agent answers both pollers' GETs in turn: a generous timeout, no retries.
    ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
    ASSERT_EQ(write_file(dir_.file("home") + "/.snmp/snmp.conf", "timeout 10\nretries 0\n"), 0);
    RunResult snmp = run_program("bash", {script("testsnmpd"), "start", snmp_dir()}, within(60));
    ASSERT_EQ(snmp.exit_code, 0) << snmp.err;
    snmpd_started_ = true;
    write_values();
    RunResult cluster =
        run_program("bash", {script("testcluster"), "start", cluster_dir()}, within(150));
    cluster_started_ = true;
    ASSERT_EQ(cluster.exit_code, 0) << cluster.out << cluster.err;
    printf("%s", cluster.out.c_str());
    cluster_env_ = read_env_file(cluster_dir() + "/cluster.env");
    ASSERT_FALSE(cluster_env_["KELP_CLUSTER_PORT"].empty());
    bool ok = false;
    node_rows(node_port(1),
              std::string("CREATE TABLE `") + kTable +
                  "` (`id` INT NOT NULL, `dtime` DATETIME NOT NULL, `counter` BIGINT UNSIGNED"
                  " NOT NULL, KEY `id_dtime_counter` (`id`, `dtime`, `counter`))",
              &ok);
    ASSERT_TRUE(ok);
  }
  void TearDown() override {
    driver_running_ = false;
    if (driver_.joinable()) driver_.join();
    for (auto& p : pollers_) p->stop();
    if (cluster_started_) {
      run_program("bash", {script("testcluster"), "stop", cluster_dir()}, within(120));
    }
    if (snmpd_started_) run_program("bash", {script("testsnmpd"), "stop", snmp_dir()}, within(60));
  }

  std::string snmp_dir() const { return dir_.file("snmp"); }
  std::string cluster_dir() const { return dir_.file("cluster"); }
  int node_port(int n) { return atoi(cluster_env_["KELP_NODE" + std::to_string(n) + "_PORT"].c_str()); }
  static std::string oid_of(int k) { return ".1.3.6.1.4.1.99999.10." + std::to_string(k) + ".0"; }

  // The agent's values: every target's Counter64, replaced in one rename.
  void write_values() {
    std::string text;
    for (int k = 1; k <= kTargets; k++) {
      text += oid_of(k) + " counter64 " + std::to_string(values_[k].load()) + "\n";
    }
    write_file(snmp_dir() + "/values.tmp", text);
    rename((snmp_dir() + "/values.tmp").c_str(), (snmp_dir() + "/values").c_str());
  }
  // Moves every counter on every 250 ms. Tick t adds 1000000 * t + k to counter
  // k, so two differences of one target in a row are never equal.
  void start_driver() {
    driver_running_ = true;
    driver_ = std::thread([this] {
      for (unsigned long long t = 1; driver_running_; t++) {
        std::this_thread::sleep_for(250ms);
        for (int k = 1; k <= kTargets; k++) values_[k] += 1000000ULL * t + k;
        write_values();
      }
    });
  }
  void stop_driver() {
    driver_running_ = false;
    if (driver_.joinable()) driver_.join();
  }

  void write_poller_files() {
    const std::string port = read_env_file(snmp_dir() + "/snmpd.env")["KELP_SNMP_PORT"];
    std::string list;
    for (int k = 1; k <= kTargets; k++) {
      list += "127.0.0.1 " + oid_of(k) + " 64 public " + kTable + " " + std::to_string(k) + "\n";
    }
    ASSERT_EQ(write_file(dir_.file("targets"), list), 0);
    for (int share = 1; share <= 2; share++) {
      ASSERT_EQ(write_file(dir_.file("kelp" + std::to_string(share) + ".conf"),
                           "Interval 1\nDB_Host 127.0.0.1\nDB_User snmp\nDB_Pass snmp\n"
                           "SNMP_Port " + port + "\nThreads 4\nPoller_Share " +
                               std::to_string(share) + "/2\n" + (share == 2 ? "Engine async\n" : "")),
                0);
    }
  }
  void start_pollers() {
    std::map<std::string, std::string> env = snmp_client_env(dir_.file("home"));
    env["MYSQL_TCP_PORT"] = cluster_env_["KELP_CLUSTER_PORT"];
    for (int share = 1; share <= 2; share++) {
      const std::string n = std::to_string(share);
      pollers_[share - 1] = poller(share, env);
      ASSERT_TRUE(pollers_[share - 1]->start({"-v", "-m", "-p", dir_.file("kelppoll" + n + ".pid"),
                                              "-c", dir_.file("kelp" + n + ".conf"), "-t",
                                              dir_.file("targets")}));
    }
  }
  // The poller of share `share`, its output in kelppoll`share`.log.
  std::unique_ptr<PollerProcess> poller(int share, std::map<std::string, std::string> env) {
    return std::make_unique<PollerProcess>(
        PollerProcess::OneLog{dir_.file("kelppoll" + std::to_string(share) + ".log")},
        std::move(env));
  }
  bool wait_rounds(int n, std::chrono::milliseconds limit) {
    int target[2] = {pollers_[0]->rounds() + n, pollers_[1]->rounds() + n};
    return wait_until([&] {
      return pollers_[0]->rounds() >= target[0] && pollers_[1]->rounds() >= target[1];
    }, limit);
  }
  int cluster(const std::string& command, int node, double seconds) {
    RunResult r = run_program("bash", {script("testcluster"), command, cluster_dir(),
                                       std::to_string(node)}, within(seconds));
    printf("%s%s", r.out.c_str(), r.err.c_str());
    return r.exited ? r.exit_code : -1;
  }
  int active_node() {
    RunResult r = run_program("bash", {script("testcluster"), "active", cluster_dir()}, within(30));
    return atoi(r.out.c_str());
  }
  // Waits until node `n` is synced in the primary component again.
  bool wait_synced(int n, std::chrono::milliseconds limit) {
    const std::string want = std::to_string(n) + " " + std::to_string(node_port(n)) + " Synced Primary";
    return wait_until([&] {
      RunResult r = run_program("bash", {script("testcluster"), "status", cluster_dir()}, within(30));
      return r.out.find(want) != std::string::npos;
    }, limit);
  }

  // Starts the pollers at the start values and the driver after two rounds.
  // Returns the time before the first row that moved.
  time_t start_load() {
    for (int k = 0; k <= kTargets; k++) values_[k] = kStart;
    write_values();
    write_poller_files();
    start_pollers();
    // Two rounds at the start values: every target's first poll reads kStart.
    EXPECT_TRUE(wait_rounds(2, 60s)) << pollers_[0]->log() << pollers_[1]->log();
    const time_t begin = time(nullptr) - 1;
    start_driver();
    return begin;
  }

  // Stops the driver, lets the pollers store the last differences and stops
  // them; then checks their logs and every node: each target's rows add up
  // exactly to its counter's movement (nothing lost or stored twice), and the
  // three nodes hold the same rows. Prints the lost answers under `what`.
  void finish_and_check(const char* what) {
    ASSERT_TRUE(wait_rounds(2, 30s));
    stop_driver();
    // Rounds that read the final values and store the last differences.
    ASSERT_TRUE(wait_rounds(4, 60s)) << pollers_[0]->log() << pollers_[1]->log();
    for (auto& p : pollers_) EXPECT_NE(p->stop(), -1) << "ended by the SIGTERM";

    std::string logs = pollers_[0]->log() + pollers_[1]->log();
    EXPECT_EQ(sanitizer_report(logs), "") << logs;
    for (int i = 0; i < 2; i++) {
      const std::string log = pollers_[i]->log();
      printf("%s, %s: errors 1180: %zu, 1047: %zu; answers lost: %zu; found stored: %zu, not stored: "
             "%zu, not confirmed yet: %zu, confirmed later: %zu\n",
             what, i == 0 ? "worker threads" : "Engine async",
             count_of(log, "Not connected to Primary Component"),
             count_of(log, "WSREP has not yet prepared node"),
             count_of(log, "*** Insert answer lost"), count_of(log, " found in "),
             count_of(log, " not in "), count_of(log, "not confirmed yet"),
             count_of(log, "*** Insert answer confirmed"));
    }
    EXPECT_EQ(count_of(logs, "not confirmed yet"), count_of(logs, "*** Insert answer confirmed"))
        << "a row was left unconfirmed";
    // Each poller polled its own share, and the shares make up the list.
    int held[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
      const std::string log = pollers_[i]->log();
      const size_t at = log.find("Successfully hashed [");
      ASSERT_NE(at, std::string::npos) << log;
      held[i] = atoi(log.c_str() + at + 21);
    }
    EXPECT_EQ(held[0] + held[1], kTargets);
    EXPECT_GT(held[0], 0);
    EXPECT_GT(held[1], 0);

    // Every node: the sum of each target's rows is exactly its counter's
    // movement, so no difference was lost or stored twice.
    for (int n = 1; n <= 3; n++) {
      bool ok = false;
      std::vector<std::string> sums =
          node_rows(node_port(n), std::string("SELECT id, SUM(counter), COUNT(*) FROM `") + kTable +
                                      "` GROUP BY id ORDER BY id", &ok);
      ASSERT_TRUE(ok) << "node " << n;
      ASSERT_EQ(sums.size(), static_cast<size_t>(kTargets)) << "node " << n;
      for (int k = 1; k <= kTargets; k++) {
        std::istringstream in(sums[k - 1]);
        long long id = 0, count = 0;
        unsigned long long sum = 0;
        in >> id >> sum >> count;
        EXPECT_EQ(id, k);
        EXPECT_EQ(sum, values_[k].load() - kStart) << "node " << n << " id " << k;
      }
      rows_[n] = node_rows(node_port(n), std::string("SELECT id, dtime, counter FROM `") + kTable +
                                             "` ORDER BY id, dtime, counter", &ok);
      ASSERT_TRUE(ok) << "node " << n;
    }
    EXPECT_GT(rows_[1].size(), static_cast<size_t>(kTargets) * 10);
    EXPECT_EQ(rows_[2], rows_[1]);
    EXPECT_EQ(rows_[3], rows_[1]);
  }

  TempDir dir_;
  bool snmpd_started_ = false;
  bool cluster_started_ = false;
  std::map<std::string, std::string> cluster_env_;
  std::atomic<unsigned long long> values_[kTargets + 1] = {};
  std::atomic<bool> driver_running_{false};
  std::thread driver_;
  std::unique_ptr<PollerProcess> pollers_[2];
  std::vector<std::string> rows_[4];  // each node's rows, after finish_and_check
};

TEST_F(ClusterTest, KilledNodesLoseAndDoubleNoDifference) {
  const time_t begin = start_load();
  for (int kill = 1; kill <= kKills; kill++) {
    ASSERT_TRUE(wait_rounds(3, 30s)) << pollers_[0]->log() << pollers_[1]->log();
    const int node = active_node();
    ASSERT_GE(node, 1) << "no node holds the pollers' connections";
    printf("kill %d: node %d, receiving the inserts\n", kill, node);
    ASSERT_EQ(cluster("kill", node, 30), 0);
    // The pollers go on through the other nodes while this one is down.
    ASSERT_TRUE(wait_rounds(3, 60s)) << pollers_[0]->log() << pollers_[1]->log();
    ASSERT_EQ(cluster("restart", node, 90), 0);
  }
  finish_and_check("kills");
  if (HasFatalFailure()) return;
  const time_t end = time(nullptr);
  std::this_thread::sleep_for(1100ms);  // the current time lies past the plot, for all three

  // A plotter pointed at each node draws the same graph.
  std::string png[4];
  for (int n = 1; n <= 3; n++) {
    const std::string conf = dir_.file("plot" + std::to_string(n) + ".conf");
    ASSERT_EQ(write_file(conf, "Interval 1\nDB_Host 127.0.0.1\nDB_User snmp\nDB_Pass snmp\n"), 0);
    const std::string out = dir_.file("node" + std::to_string(n) + ".png");
    RunOptions opt = within(60);
    opt.env["MYSQL_TCP_PORT"] = std::to_string(node_port(n));
    opt.env["TZ"] = "UTC";
    RunResult r = run_program(bin_dir() + "/kelpplot",
                              {"-c", conf, "-t", kTable, "-i", "7", "-i", "200", "-o", out,
                               std::to_string(begin), std::to_string(end)},
                              opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    png[n] = read_file(out);
    ASSERT_GT(png[n].size(), 1000u) << "node " << n;
  }
  EXPECT_TRUE(png[2] == png[1]) << "node 2 draws another graph than node 1";
  EXPECT_TRUE(png[3] == png[1]) << "node 3 draws another graph than node 1";
}

// The node receiving the inserts cut off from the other two while both
// pollers' statements are in flight: they stall until the node leaves the
// primary component (about 3 s), then fail (1180, a lost answer, settled by
// reading back through another node) or are refused (1047: carried); a bulk
// batch is committed in a transaction of its own, whose COMMIT answers
// truly. haproxy moves the pollers to another node; the cut one joins again.
TEST_F(ClusterTest, PartitionedNodeLosesAndDoublesNoDifference) {
  start_load();
  for (int cut = 1; cut <= kPartitions; cut++) {
    ASSERT_TRUE(wait_rounds(3, 30s)) << pollers_[0]->log() << pollers_[1]->log();
    const int node = active_node();
    ASSERT_GE(node, 1) << "no node holds the pollers' connections";
    printf("partition %d: node %d, receiving the inserts, cut off\n", cut, node);
    ASSERT_EQ(cluster("cut", node, 30), 0);
    // The pollers go on through the other nodes while this one is cut off.
    const bool went_on = wait_rounds(3, 60s);
    ASSERT_EQ(cluster("join", node, 30), 0);
    ASSERT_TRUE(went_on) << pollers_[0]->log() << pollers_[1]->log();
    ASSERT_TRUE(wait_synced(node, 90s)) << "node " << node << " did not join again";
  }
  finish_and_check("partitions");
}

}  // namespace
