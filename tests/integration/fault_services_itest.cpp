// Fault tests of kelppoll through the real executable: its database server and
// its SNMP agent killed with SIGKILL and restarted under a running poller, its
// database server frozen with SIGSTOP (no answer, connection left open), and
// storms of SIGHUP (with the target list rewritten), SIGUSR1 and SIGUSR2.
//
// Every test runs against both poll engines: the default one and "Engine async".
//
// The kill and freeze tests start their own MariaDB and snmpd (scripts/testdb, testsnmpd)
// in a temp folder, so the shared services of the other tests stay up. Every
// wait is bounded; a test that cannot reach a state fails instead of hanging.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/integration/poller_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits up to `limit` for `pid` to end; returns its exit code, 1000 + signal,
// or -1 when it is still running.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (got < 0) return -2;
    if (Clock::now() >= until) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

long long sql_number(const std::string& sql) {
  bool ok = false;
  auto rows = query_rows(sql, &ok);
  if (!ok || rows.empty() || rows[0].empty() || rows[0][0] == "NULL") return -1;
  return atoll(rows[0][0].c_str());
}

// A server process of scripts/testdb or scripts/testsnmpd that the test can
// kill and start again with the very same command line (same port, same data).
class Restartable {
 public:
  Restartable(std::string pid_file, std::string log) : pid_file_(std::move(pid_file)), log_(std::move(log)) {}
  pid_t pid() const { return atoi(read_file(pid_file_).c_str()); }
  // Keeps the command line, then SIGKILL; waits until the process is gone.
  bool kill_hard() {
    const pid_t p = pid();
    const std::string raw = read_file("/proc/" + std::to_string(p) + "/cmdline");
    argv_.clear();
    std::string word;
    for (char c : raw) {
      if (c == '\0') {
        argv_.push_back(word);
        word.clear();
      } else {
        word.push_back(c);
      }
    }
    if (p <= 0 || argv_.empty() || kill(p, SIGKILL) != 0) return false;
    waitpid(p, nullptr, WNOHANG);  // reaped here when it is our child
    return wait_until([&] { return process_gone(p); }, 10s);
  }
  bool restart() {
    const pid_t p = spawn_program(argv_, {}, log_, log_);
    if (p <= 0) return false;
    write_file(pid_file_, std::to_string(p) + "\n");
    return true;
  }

 private:
  std::string pid_file_;
  std::string log_;
  std::vector<std::string> argv_;
};

std::string script(const std::string& name) { return source_dir() + "/scripts/" + name; }

// The kill tests' own MariaDB and snmpd. The environment of this process (and
// so of the poller) points the client library at this server.
class PrivateServices {
 public:
  // Stopped in the reverse order: the agent, then the database.
  explicit PrivateServices(const std::string& dir)
      : db_("testdb", dir + "/db", 120), snmp_("testsnmpd", dir + "/snmp", 60) {}
  bool start() {
    const bool db = db_.start();
    const bool snmp = snmp_.start();
    if (!db || !snmp) return false;
    setenv("MIBS", "", 1);
    return load_env_file(db_dir() + "/env") > 0 && load_env_file(snmp_dir() + "/snmpd.env") > 0;
  }
  std::string db_dir() const { return db_.dir(); }
  std::string snmp_dir() const { return snmp_.dir(); }
  int set_value(const std::string& oid, const std::string& type, unsigned long long v) const {
    RunResult r = run_program("bash", {script("testsnmpd"), "set", snmp_dir(), oid, type,
                                       std::to_string(v)});
    if (r.exited && r.exit_code == 0) return 0;
    fprintf(stderr, "testsnmpd set %s failed: %s\n", oid.c_str(), r.err.c_str());
    return -1;
  }
  bool db_up() const {
    bool ok = false;
    query_rows("SELECT 1", &ok);
    return ok;
  }

 private:
  PrivateService db_;
  PrivateService snmp_;
};

// Two counters that a thread moves on every 300 ms while it runs: the 32-bit
// one by 1000, the 64-bit one by 1000000000 (so it passes 2^32 early).
class CounterDriver {
 public:
  static constexpr unsigned long long kStart32 = 100;
  static constexpr unsigned long long kStart64 = 1000;
  explicit CounterDriver(const PrivateServices& services) : services_(services) {}
  ~CounterDriver() { stop(); }
  void start() {
    running_ = true;
    thread_ = std::thread([this] {
      while (running_) {
        std::this_thread::sleep_for(300ms);
        v32_ += 1000;
        v64_ += 1000000000ULL;
        services_.set_value(kOidCounter32, "counter", v32_);
        services_.set_value(kOidCounter64, "counter64", v64_);
      }
    });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  unsigned long long v32() const { return v32_; }
  unsigned long long v64() const { return v64_; }

 private:
  const PrivateServices& services_;
  std::atomic<bool> running_{false};
  std::atomic<unsigned long long> v32_{kStart32};
  std::atomic<unsigned long long> v64_{kStart64};
  std::thread thread_;
};

constexpr const char* kTable32 = "fault_c32";
constexpr const char* kTable64 = "fault_c64";

long long rows_of(const char* table) {
  return sql_number(std::string("SELECT COUNT(*) FROM `") + table + "`");
}
long long sum_of(const char* table) {
  return sql_number(std::string("SELECT COALESCE(SUM(`counter`), 0) FROM `") + table + "`");
}

// The kelp.conf lines that choose the engine under test. The asynchronous one
// sends each target in a request of its own here, all at once: the storm lists
// hold a target that the agent never answers, which would otherwise take the
// answers of the targets sharing its request with it.
std::string engine_lines(const std::string& engine) {
  if (engine != "async") return "";
  return "Engine async\nAsync_OIDs 1\nAsync_AgentInflight 32\n";
}

class FaultTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_FALSE(bin_dir().empty()) << "KELP_BIN_DIR is not set";
    ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
    for (const auto& [k, v] : snmp_client_env(dir_.file("home"))) setenv(k.c_str(), v.c_str(), 1);
  }
  // kelp.conf and a target list of the two counters.
  void write_poller_files(int interval) {
    char conf[256];
    snprintf(conf, sizeof conf, "Interval %d\nDB_Host localhost\nDB_User snmp\nDB_Pass snmp\n"
             "SNMP_Port %d\nThreads 3\n", interval, atoi(getenv("KELP_SNMP_PORT")));
    ASSERT_EQ(write_file(dir_.file("kelp.conf"), conf + engine_lines(GetParam())), 0);
    std::string list = std::string("127.0.0.1 ") + kOidCounter32 + " 32 public " + kTable32 +
                       " 1\n127.0.0.1 " + kOidCounter64 + " 64 public " + kTable64 + " 2\n";
    ASSERT_EQ(write_file(dir_.file("targets"), list), 0);
    for (const char* t : {kTable32, kTable64}) {
      ASSERT_EQ(run_sql(std::string("CREATE TABLE `") + t +
                        "` (`id` INT NOT NULL, `dtime` DATETIME NOT NULL,"
                        " `counter` BIGINT UNSIGNED NOT NULL)"), 0);
    }
  }
  std::vector<std::string> poller_options() const {
    return {"-v", "-m", "-c", dir_.file("kelp.conf"), "-t", dir_.file("targets")};
  }
  // After the counters stopped: the stored differences add up to the whole
  // movement of each counter since the first (normalising) poll.
  void expect_no_row_lost(const CounterDriver& driver) {
    EXPECT_EQ(sum_of(kTable32), static_cast<long long>(driver.v32() - CounterDriver::kStart32));
    EXPECT_EQ(sum_of(kTable64), static_cast<long long>(driver.v64() - CounterDriver::kStart64));
  }

  TempDir dir_;
};

TEST_P(FaultTest, DatabaseKilledAndRestartedLosesNoRow) {
  PrivateServices services(dir_.file("services"));
  ASSERT_TRUE(services.start());
  write_poller_files(1);
  PollerProcess poller(PollerProcess::OneLog{dir_.file("kelppoll.log")}, {});
  poller.start(poller_options());
  ASSERT_TRUE(poller.wait_rounds(1, 20s)) << poller.log();
  CounterDriver driver(services);
  driver.start();
  ASSERT_TRUE(wait_until([] { return rows_of(kTable32) >= 2 && rows_of(kTable64) >= 2; }, 20s))
      << poller.log();

  Restartable db(services.db_dir() + "/mariadbd.pid", services.db_dir() + "/restarted.log");
  ASSERT_TRUE(db.kill_hard());
  const size_t log_at_kill = poller.log().size();
  // Polling goes on and every insert that fails says so.
  ASSERT_TRUE(poller.wait_rounds(3, 30s)) << poller.log();
  const std::string outage = poller.log().substr(log_at_kill);
  const int failed = static_cast<int>(count_of(outage, "*** MySQL Error: "));
  EXPECT_GE(failed, 4) << outage;

  ASSERT_TRUE(db.restart());
  ASSERT_TRUE(wait_until([&] { return services.db_up(); }, 60s));
  const long long before32 = rows_of(kTable32);
  const long long before64 = rows_of(kTable64);
  // Rows arrive again, from the same poller process.
  EXPECT_TRUE(wait_until([&] {
    return rows_of(kTable32) >= before32 + 2 && rows_of(kTable64) >= before64 + 2;
  }, 30s)) << poller.log().substr(log_at_kill);
  driver.stop();
  ASSERT_TRUE(poller.wait_rounds(3, 20s));
  expect_no_row_lost(driver);
  printf("fault figures: database kill: %d failed inserts reported, rows %lld + %lld, "
         "sums %lld and %lld\n", failed, rows_of(kTable32), rows_of(kTable64), sum_of(kTable32),
         sum_of(kTable64));
  EXPECT_TRUE(poller.alive());
  EXPECT_EQ(poller.stop(), 1);
}

// "[PollTime = 1.004s]" of every report in `text`.
std::vector<double> poll_times(const std::string& text) {
  std::vector<double> out;
  const std::string key = "[PollTime = ";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    out.push_back(atof(text.c_str() + at + key.size()));
  }
  return out;
}

TEST_P(FaultTest, AgentKilledAndRestartedPollingResumes) {
  PrivateServices services(dir_.file("services"));
  ASSERT_TRUE(services.start());
  write_poller_files(2);
  PollerProcess poller(PollerProcess::OneLog{dir_.file("kelppoll.log")}, {});
  poller.start(poller_options());
  ASSERT_TRUE(poller.wait_rounds(1, 20s)) << poller.log();
  CounterDriver driver(services);
  driver.start();
  ASSERT_TRUE(wait_until([] { return rows_of(kTable32) >= 2 && rows_of(kTable64) >= 2; }, 20s))
      << poller.log();

  Restartable agent(services.snmp_dir() + "/snmpd.pid", services.snmp_dir() + "/restarted.log");
  ASSERT_TRUE(agent.kill_hard());
  const size_t log_at_kill = poller.log().size();
  // Rounds go on at the interval: each poll gives up after the client's 1 s.
  const auto outage_start = Clock::now();
  ASSERT_TRUE(poller.wait_rounds(3, 20s)) << poller.log();
  const double outage_s = std::chrono::duration<double>(Clock::now() - outage_start).count();
  const std::string outage = poller.log().substr(log_at_kill);
  const std::string port = getenv("KELP_SNMP_PORT");
  const std::string peer = "*** SNMP No response: (127.0.0.1:" + port + "@";
  EXPECT_GE(count_of(outage, peer + kOidCounter32 + ")."), 2u) << outage;
  EXPECT_GE(count_of(outage, peer + kOidCounter64 + ")."), 2u) << outage;
  for (double t : poll_times(outage)) EXPECT_LT(t, 2.0) << "a round overran its interval";
  EXPECT_LT(outage_s, 3 * 2 + 4.0);

  ASSERT_TRUE(agent.restart());
  const long long before32 = rows_of(kTable32);
  const long long before64 = rows_of(kTable64);
  EXPECT_TRUE(wait_until([&] {
    return rows_of(kTable32) >= before32 + 2 && rows_of(kTable64) >= before64 + 2;
  }, 30s)) << poller.log().substr(log_at_kill);
  driver.stop();
  ASSERT_TRUE(poller.wait_rounds(3, 20s));
  expect_no_row_lost(driver);
  printf("fault figures: agent kill: %zu no-response messages, rounds %d, rows %lld + %lld\n",
         count_of(outage, "*** SNMP No response"), poller.rounds(), rows_of(kTable32),
         rows_of(kTable64));
  EXPECT_TRUE(poller.alive());
  EXPECT_EQ(poller.stop(), 1);
}

// The private mariadbd stopped with SIGSTOP while the object lives: a frozen
// server, or a network partition, whose connections stay open and silent.
// Nothing may query the database meanwhile (the test's own client would wait).
class FrozenServer {
 public:
  explicit FrozenServer(pid_t pid) : pid_(pid) {
    // kill() returns before every thread of the server has stopped.
    ok_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0 &&
          wait_until([&] { return state() == 'T'; }, 10s);
  }
  ~FrozenServer() { thaw(); }
  bool ok() const { return ok_; }
  void thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  char state() const {
    const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
  }
  pid_t pid_;
  bool ok_ = false;
};

// A frozen server (SIGSTOP: connections stay open and silent) holds the insert
// in flight, and with it the round, until it answers again: the poller waits
// rather than give up on a statement the server may still run, so every
// difference is stored exactly once.
TEST_P(FaultTest, DatabaseFrozenPollerWaitsAndStoresEachDifferenceOnce) {
  PrivateServices services(dir_.file("services"));
  ASSERT_TRUE(services.start());
  write_poller_files(1);
  // The 64-bit counter moves fast: keep its difference over the freeze below
  // the out-of-range limit, which would store it as 0.
  ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                       read_file(dir_.file("kelp.conf")) + "OutOfRange 1000000000000000\n"), 0);
  PollerProcess poller(PollerProcess::OneLog{dir_.file("kelppoll.log")}, {});
  poller.start(poller_options());
  ASSERT_TRUE(poller.wait_rounds(1, 20s)) << poller.log();
  CounterDriver driver(services);
  driver.start();
  ASSERT_TRUE(wait_until([] { return rows_of(kTable32) >= 2 && rows_of(kTable64) >= 2; }, 20s))
      << poller.log();

  const pid_t db_pid = atoi(read_file(services.db_dir() + "/mariadbd.pid").c_str());
  const size_t log_at_freeze = poller.log().size();
  {
    FrozenServer frozen(db_pid);
    ASSERT_TRUE(frozen.ok());
    std::this_thread::sleep_for(8s);  // several intervals of 2 s
    EXPECT_TRUE(poller.alive());
  }
  ASSERT_TRUE(wait_until([&] { return services.db_up(); }, 30s));
  const long long before32 = rows_of(kTable32);
  const long long before64 = rows_of(kTable64);
  EXPECT_TRUE(wait_until([&] {
    return rows_of(kTable32) >= before32 + 2 && rows_of(kTable64) >= before64 + 2;
  }, 30s)) << poller.log().substr(log_at_freeze);
  driver.stop();
  ASSERT_TRUE(poller.wait_rounds(3, 20s));

  const std::string since = poller.log().substr(log_at_freeze);
  EXPECT_EQ(count_of(since, "*** MySQL Error: "), 0u) << since;
  // Nothing lost and nothing twice.
  expect_no_row_lost(driver);
  printf("fault figures: database frozen 8 s: rows %lld + %lld, rows lost 0, stored twice 0\n",
         rows_of(kTable32), rows_of(kTable64));
  EXPECT_EQ(poller.stop(), 1);
}

// The rows of the INSERT statements in `log` ("SQL: " lines) into `table`, in
// all, and in the last statement of the log.
struct LoggedRows {
  long long all = 0;
  long long last_statement = 0;
  bool last_is_table = false;
};

LoggedRows logged_rows(const std::string& log, const char* table) {
  LoggedRows out;
  std::istringstream lines(log);
  const std::string into = std::string("SQL: INSERT INTO `") + table + "`";
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 5, "SQL: ") != 0) continue;
    const bool ours = line.compare(0, into.size(), into) == 0;
    const long long rows = ours ? static_cast<long long>(count_of(line, "NOW()")) : 0;
    out.all += rows;
    out.last_statement = rows;
    out.last_is_table = ours;
  }
  return out;
}

// SIGTERM while the server is frozen ends the poller within a bounded time,
// with the shutdown's message and status; the insert in flight is stored once
// (when the server runs it after the freeze) or not at all, never twice.
TEST_P(FaultTest, DatabaseFrozenShutdownIsBoundedAndStoresNothingTwice) {
  PrivateServices services(dir_.file("services"));
  ASSERT_TRUE(services.start());
  write_poller_files(1);
  ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                       read_file(dir_.file("kelp.conf")) + "OutOfRange 1000000000000000\n"), 0);
  PollerProcess poller(PollerProcess::OneLog{dir_.file("kelppoll.log")}, {});
  std::vector<std::string> options = poller_options();
  options[0] = "-vvv";  // the statements are logged before they are sent
  poller.start(options);
  ASSERT_TRUE(poller.wait_rounds(1, 20s)) << poller.log();
  CounterDriver driver(services);
  driver.start();
  ASSERT_TRUE(wait_until([] { return rows_of(kTable32) >= 2 && rows_of(kTable64) >= 2; }, 20s))
      << poller.log();

  const pid_t db_pid = atoi(read_file(services.db_dir() + "/mariadbd.pid").c_str());
  int status = -1;
  double seconds = 0;
  std::string log;
  {
    FrozenServer frozen(db_pid);
    ASSERT_TRUE(frozen.ok());
    // A round starts every second: after three, an insert is in flight (its
    // "SQL:" line waits in the poller's buffer until the round or the process ends).
    const size_t at_freeze = poller.log().size();
    std::this_thread::sleep_for(3s);
    driver.stop();
    const auto sent = Clock::now();
    kill(poller.pid(), SIGTERM);
    status = wait_exit(poller.pid(), 30s);
    seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    log = poller.log();
    EXPECT_EQ(status, 1) << "SIGTERM under a frozen server: " << log.substr(at_freeze);
    EXPECT_NE(log.find("Quiting: received signal 15.\n", at_freeze), std::string::npos);
  }
  if (status == -1) {
    kill(poller.pid(), SIGKILL);
    return;
  }
  ASSERT_TRUE(wait_until([&] { return services.db_up(); }, 30s));
  std::this_thread::sleep_for(2s);  // the server runs what it had received
  int stored_in_flight = -1;
  for (const char* table : {kTable32, kTable64}) {
    const LoggedRows logged = logged_rows(log, table);
    const long long rows = rows_of(table);
    const long long in_flight = logged.last_is_table ? logged.last_statement : 0;
    EXPECT_TRUE(rows == logged.all || rows == logged.all - in_flight)
        << table << ": " << rows << " rows for " << logged.all << " logged";
    if (logged.last_is_table) stored_in_flight = rows == logged.all ? 1 : 0;
  }
  printf("fault figures: SIGTERM under a frozen database ended the poller in %.1f s "
         "(status %d); the insert in flight was %s\n",
         seconds, status, stored_in_flight == 1 ? "stored once, after the freeze"
                                                : "not stored");
}

// The signal storms use the shared services: nothing is killed there.
class SignalStormTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    ASSERT_EQ(load_services(), 0);
    table_ = "fault_storm_" + std::to_string(getpid());
    ASSERT_EQ(run_sql("CREATE TABLE `" + table_ +
                      "` (`id` INT NOT NULL, `dtime` DATETIME NOT NULL,"
                      " `counter` BIGINT UNSIGNED NOT NULL)"), 0);
    char conf[256];
    snprintf(conf, sizeof conf, "Interval 2\nDB_Host localhost\nDB_User snmp\nDB_Pass snmp\n"
             "SNMP_Port %d\nThreads 4\n", snmp_port());
    ASSERT_EQ(write_file(dir_.file("kelp.conf"), conf + engine_lines(GetParam())), 0);
  }
  void TearDown() override { run_sql("DROP TABLE IF EXISTS `" + table_ + "`"); }

  // A target list of gauges with the ids in `ids`, and with `silent` one target
  // that never answers (so that a round lasts about a second and signals land inside it).
  std::string list_of(const std::set<int>& ids, bool silent) const {
    std::string list = "# storm\n";
    if (silent) list += "127.0.0.1 " + std::string(kOidNoResponse) + " 0 public " + table_ + " 999\n";
    for (int id : ids) {
      list += "127.0.0.1 " + std::string(kOidGauge32) + " 0 public " + table_ + " " +
              std::to_string(id) + "\n";
    }
    return list;
  }
  // Rewrites the list as an editor does: a new file renamed over the old one.
  void rewrite_list(const std::set<int>& ids, bool silent = true) {
    ASSERT_EQ(write_file(dir_.file("targets.new"), list_of(ids, silent)), 0);
    ASSERT_EQ(rename(dir_.file("targets.new").c_str(), dir_.file("targets").c_str()), 0);
  }
  std::set<int> ids_stored() const {
    std::set<int> out;
    for (const auto& row : query_rows("SELECT DISTINCT `id` FROM `" + table_ + "`")) {
      out.insert(atoi(row[0].c_str()));
    }
    return out;
  }

  std::string table_;
};

// 1 when a target-list read ran between a round's go and its last completion.
bool reload_inside_round(const std::string& log, int* rounds_seen) {
  bool in_round = false;
  *rounds_seen = 0;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("Queue ready, broadcasting thread go condition.") != std::string::npos) {
      in_round = true;
    } else if (line.find("Queue processed. Broadcasting thread done condition.") !=
               std::string::npos) {
      if (in_round) ++*rounds_seen;
      in_round = false;
    } else if (in_round && line.find("Reading KELP target list") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_P(SignalStormTest, FiftyHangupsWhileTheListIsRewritten) {
  std::mt19937 rng(20261218);
  std::set<int> ids{1, 2, 3};
  rewrite_list(ids);
  PollerProcess poller(PollerProcess::OneLog{dir_.file("kelppoll.log")}, {});
  poller.start({"-vv", "-z", "-m", "-c", dir_.file("kelp.conf"), "-t",
                             dir_.file("targets")});
  ASSERT_TRUE(poller.wait_rounds(1, 20s)) << poller.log();

  for (int i = 0; i < 50; i++) {
    ids.clear();
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; k++) ids.insert(1 + static_cast<int>(rng() % 20));
    rewrite_list(ids);
    ASSERT_EQ(kill(poller.pid(), SIGHUP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 200));
  }
  // The last SIGHUP is taken (at once or after its round); then a fresh start.
  ASSERT_TRUE(poller.wait_rounds(2, 20s)) << "poller died or stalled";
  ASSERT_EQ(run_sql("DELETE FROM `" + table_ + "`"), 0);
  ASSERT_TRUE(poller.wait_rounds(2, 20s));
  EXPECT_EQ(ids_stored(), ids) << "the table held does not match the last file";

  const std::string log = poller.log();
  int rounds_seen = 0;
  EXPECT_FALSE(reload_inside_round(log, &rounds_seen)) << "a reload overlapped a round";
  EXPECT_GE(rounds_seen, 3);
  const int pending = static_cast<int>(count_of(log, "Processing pending SIGHUP."));
  const int reloads = static_cast<int>(count_of(log, "Reading KELP target list"));
  EXPECT_GE(pending, 1) << "no SIGHUP landed inside a round";
  EXPECT_GT(reloads, pending) << "no SIGHUP landed between rounds";
  printf("fault figures: 50 SIGHUPs: %d reloads (%d after their round), %d rounds\n", reloads,
         pending, rounds_seen);
  EXPECT_TRUE(poller.alive());
  EXPECT_EQ(poller.stop(), 1);
}

TEST_P(SignalStormTest, VerbositySignalStorms) {
  rewrite_list({1}, false);  // every message then is gated on the verbosity
  PollerProcess poller(PollerProcess::OneLog{dir_.file("kelppoll.log")}, {});
  poller.start({"-v", "-z", "-m", "-c", dir_.file("kelp.conf"), "-t",
                             dir_.file("targets")});
  ASSERT_TRUE(poller.wait_rounds(1, 20s)) << poller.log();

  std::mt19937 rng(7);
  for (int i = 0; i < 400; i++) {
    ASSERT_EQ(kill(poller.pid(), rng() % 2 ? SIGUSR1 : SIGUSR2), 0);
    if (i % 50 == 0) std::this_thread::sleep_for(10ms);
  }
  // Well below 0 by single, spaced steps: the level stops at 0, it does not wrap.
  for (int i = 0; i < 250; i++) {
    ASSERT_EQ(kill(poller.pid(), SIGUSR2), 0);
    std::this_thread::sleep_for(8ms);
  }
  std::this_thread::sleep_for(3s);  // the round running now may still report
  const size_t quiet_from = poller.log().size();
  const long long rows_quiet = sql_number("SELECT COUNT(*) FROM `" + table_ + "`");
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(poller.log().size(), quiet_from) << poller.log().substr(quiet_from);
  EXPECT_GT(sql_number("SELECT COUNT(*) FROM `" + table_ + "`"), rows_quiet)
      << "polling stopped at verbosity 0";

  ASSERT_EQ(kill(poller.pid(), SIGUSR1), 0);
  EXPECT_TRUE(poller.wait_rounds(1, 10s)) << "no round report back at verbosity 1";
  EXPECT_TRUE(poller.alive());
  EXPECT_EQ(poller.stop(), 1);
}

std::string engine_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Engines, FaultTest, testing::Values("threads", "async"), engine_name);
INSTANTIATE_TEST_SUITE_P(Engines, SignalStormTest, testing::Values("threads", "async"),
                         engine_name);

}  // namespace
