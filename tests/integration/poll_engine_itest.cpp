// End-to-end tests of the poll engine: kelppoll against the private snmpd and
// MariaDB, with rounds, wraps, failures, reloads, signals and a database restart.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/integration/poller_fixture.h"
#include "tests/integration/poller_process.h"

namespace {

using namespace std::chrono_literals;

// Controlled values of this file's tests only, so that no other test moves them.
constexpr const char* kOidC32 = ".1.3.6.1.4.1.99999.40.1.0";
constexpr const char* kOidC64 = ".1.3.6.1.4.1.99999.40.2.0";
constexpr const char* kOidG1 = ".1.3.6.1.4.1.99999.40.3.0";
constexpr const char* kOidG2 = ".1.3.6.1.4.1.99999.40.4.0";
constexpr const char* kOidG3 = ".1.3.6.1.4.1.99999.40.5.0";
constexpr const char* kOidHup = ".1.3.6.1.4.1.99999.40.6.0";  // the reload test's own gauge
constexpr const char* kOidSlow = ".1.3.6.1.4.1.99999.40.7.0";  // the slow-round test's own gauge
constexpr const char* kOidMissing = ".1.3.6.1.4.1.99999.40.99.0";   // noSuchInstance
constexpr const char* kOidNoObject = ".1.3.6.1.2.1.99.0";          // noSuchObject
// The first-reading test's counters, each standing at 3,000,000,000.
constexpr const char* kOidTwice = ".1.3.6.1.4.1.99999.40.10.0";
constexpr const char* kOidReloaded = ".1.3.6.1.4.1.99999.40.11.0";
constexpr const char* kOidTextValue = ".1.3.6.1.4.1.99999.40.12.0";  // the counting test's STRING
constexpr const char* kOidListed = ".1.3.6.1.4.1.99999.40.14.0";  // the list tests' own gauge

// Position just after the n-th (1-based) occurrence of `what`, npos if absent.
size_t after_nth(const std::string& text, const std::string& what, size_t n) {
  size_t at = std::string::npos;
  for (size_t i = 0, from = 0; i < n; ++i, from = at + 1) {
    at = text.find(what, from);
    if (at == std::string::npos) return at;
  }
  return at + what.size();
}

// Sanitizer runtimes report on standard error.
void expect_no_sanitizer_report(const std::string& err) {
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

class PollEngineTest : public PollerFixture {
 protected:
  void SetUp() override {
    PollerFixture::SetUp();
    if (HasFatalFailure()) return;
    peer_ = "127.0.0.1:" + std::to_string(snmp_port());
  }

  // kelp.conf for the private services.
  std::string write_config(int interval, int threads) {
    const std::string path = dir_.file("kelp.conf");
    const std::string text = "Interval " + std::to_string(interval) +
                             "\nOutOfRange 93750000000\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\n"
                             "SNMP_Ver 2\nSNMP_Port " + std::to_string(snmp_port()) +
                             "\nThreads " + std::to_string(threads) + "\n";
    EXPECT_EQ(write_file(path, text), 0);
    return path;
  }

  static std::vector<std::string> counters(const std::string& table, int id) {
    std::vector<std::string> out;
    for (const auto& row : query_rows("SELECT `counter` FROM `" + table + "` WHERE `id`=" +
                                      std::to_string(id) + " ORDER BY `dtime`")) {
      out.push_back(row.at(0));
    }
    return out;
  }

  static void set_value(const char* oid, const char* type, const std::string& value) {
    ASSERT_EQ(set_snmp_value(oid, type, value), 0);
  }

  std::string peer_;
};

using Rows = std::vector<std::string>;

TEST_F(PollEngineTest, RowsOverRoundsWithWrapsAndStatistics) {
  make_table("pe_rows");
  set_value(kOidC32, "counter", "4294967000");
  set_value(kOidC64, "counter64", "1000");
  set_value(kOidG1, "gauge", "50");
  const std::string conf = write_config(2, 3);
  const std::string list = write_targets(
      std::string("127.0.0.1 ") + kOidC32 + " 32 public pe_rows 1\n" + "127.0.0.1 " + kOidC64 +
      " 64 public pe_rows 2\n" + "127.0.0.1 " + kOidG1 + " 0 public pe_rows 3\n");
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-v"}));

  // Round 1: both counters are normalised, the gauge stores its reading.
  ASSERT_TRUE(poller.wait_for("Poll round 1 complete.")) << poller.out() << poller.err();
  set_value(kOidC32, "counter", "4294967100");
  set_value(kOidC64, "counter64", "18446744073709551610");
  set_value(kOidG1, "gauge", "60");
  // Round 2: a plain difference; the Counter64 difference lies above the
  // configured OutOfRange, so no row.
  ASSERT_TRUE(poller.wait_for("Poll round 2 complete.")) << poller.out();
  set_value(kOidC32, "counter", "100");
  set_value(kOidC64, "counter64", "4");
  // Round 3: both counters wrap; the gauge is steady, so no row.
  ASSERT_TRUE(poller.wait_for("Poll round 3 complete.")) << poller.out();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);

  EXPECT_EQ(counters("pe_rows", 1), (Rows{"100", "295"}));
  EXPECT_EQ(counters("pe_rows", 2), (Rows{"9"}));
  EXPECT_EQ(counters("pe_rows", 3), (Rows{"50", "60"}));
  const std::string out = poller.out();
  EXPECT_NE(out.find("*** Counter Wrap (" + peer_ + "@" + kOidC32 +
                     ") [poll: 100][last: 4294967100][insert: 295]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("*** Counter Wrap (" + peer_ + "@" + kOidC64 +
                     ") [poll: 4][last: 18446744073709551610][insert: 9]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("*** Out of Range (" + peer_ + "@" + kOidC64 +
                     ") [insert_val: 18446744073709550610] [oor: 93750000000]\n"),
            std::string::npos)
      << out;
  // The statistics after each round, the sums growing.
  const std::string stats1 =
      "\n[Polls = 3] [DBInserts = 1] [Wraps = 0] [OutOfRange = 0]\n"
      "[No Resp = 0] [SNMP Errs = 0] [Slow = 0] [PollTime = ";
  const size_t r1 = after_nth(out, "Poll round 1 complete.]\n", 1);
  ASSERT_NE(r1, std::string::npos);
  EXPECT_EQ(out.substr(r1, stats1.size()), stats1);
  const std::string stats3 =
      "\n[Polls = 9] [DBInserts = 5] [Wraps = 2] [OutOfRange = 1]\n"
      "[No Resp = 0] [SNMP Errs = 0] [Slow = 0] [PollTime = ";
  const size_t r3 = after_nth(out, "Poll round 3 complete.]\n", 1);
  ASSERT_NE(r3, std::string::npos);
  EXPECT_EQ(out.substr(r3, stats3.size()), stats3);
  const size_t time_at = r3 + stats3.size();
  const std::string poll_time = out.substr(time_at, out.find('\n', time_at) - time_at);
  EXPECT_TRUE(poll_time.size() >= 7 && poll_time.substr(poll_time.size() - 2) == "s]" &&
              poll_time[poll_time.size() - 6] == '.')
      << poll_time;
  EXPECT_NE(out.find("Quiting: received signal 15.\n"), std::string::npos);
  expect_no_sanitizer_report(poller.err());
}

TEST_F(PollEngineTest, FailedPollsReportAtVerbosityZeroAndRoundsStillEnd) {
  make_table("pe_fail");
  set_value(kOidG2, "gauge", "5");
  const std::string conf = write_config(2, 2);
  const std::string list = write_targets(
      std::string("127.0.0.1 ") + kOidG2 + " 0 public pe_fail 1\n" + "127.0.0.1 " +
      kOidNoResponse + " 32 public pe_fail 2\n" + "127.0.0.1 " + kOidGenErr +
      " 32 public pe_fail 3\n" + "127.0.0.1 " + kOidMissing + " 32 public pe_fail 4\n" +
      "127.0.0.1 .1.3.6.1.4.1.bogus.7 32 public pe_fail 5\n" + "127.0.0.1 " + kOidNoObject +
      " 32 public pe_fail 6\n");
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-z"}));
  // -z: the gauge gives a row every round, so two rows mean two ended rounds.
  ASSERT_TRUE(wait_until([] { return counters("pe_fail", 1).size() >= 2; }, 20s))
      << poller.out() << poller.err();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);

  const std::string no_resp = "*** SNMP No response: (" + peer_ + "@" + kOidNoResponse + ").\n";
  const std::string gen_err = "*** SNMP Error: (" + peer_ + "@" + kOidGenErr + ") " +
                              snmp_errstring(SNMP_ERR_GENERR) + "\n";
  const std::string missing = "*** SNMP Error: (" + peer_ + "@" + kOidMissing +
                              ") Unknown result type 0x81, nothing stored.\n";
  const std::string no_object = "*** SNMP Error: (" + peer_ + "@" + kOidNoObject +
                                ") Unknown result type 0x80, nothing stored.\n";
  const std::string bogus = "*** SNMP Error: (" + peer_ +
                            "@.1.3.6.1.4.1.bogus.7) Unknown object identifier, not sent.\n";
  const std::string out = poller.out();
  for (const std::string* line : {&no_resp, &gen_err, &missing, &no_object, &bogus}) {
    EXPECT_GE(count_of(out, *line), 1u) << *line << "in:\n" << out;
  }
  // Nothing else is printed at verbosity 0.
  std::string rest = out;
  for (const std::string* line : {&no_resp, &gen_err, &missing, &no_object, &bogus}) {
    for (size_t at; (at = rest.find(*line)) != std::string::npos;) rest.erase(at, line->size());
  }
  EXPECT_EQ(rest, "");
  EXPECT_EQ(counters("pe_fail", 2).size() + counters("pe_fail", 3).size() +
                counters("pe_fail", 4).size() + counters("pe_fail", 5).size() +
                counters("pe_fail", 6).size(),
            0u);
  expect_no_sanitizer_report(poller.err());
}

TEST_F(PollEngineTest, StartupLinesSlowRoundsAndMissingSession) {
  make_table("pe_slow");
  set_value(kOidSlow, "gauge", "5");
  // Interval 0: no round leaves time to sleep, so every round counts as slow,
  // which the report of the following round shows.
  const std::string conf = write_config(0, 2);
  // A unix-domain peer that does not exist: no session can be opened.
  const std::string nowhere = "unix:" + dir_.file("nowhere");
  const std::string list = write_targets(std::string("127.0.0.1 ") + kOidSlow +
                                         " 0 public pe_slow 1\n" + nowhere + " " + kOidSlow +
                                         " 0 public pe_slow 2\n");
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-vv"}));
  ASSERT_TRUE(poller.wait_for("Poll round 3 complete.")) << poller.out() << poller.err();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);

  const std::string out = poller.out();
  const std::string startup = "Initializing threads (2).\nInitializing SNMP (v2, port " +
                              std::to_string(snmp_port()) +
                              ").\nconnected.\n\nStarting threads.\n";
  const size_t at = out.find(startup);
  ASSERT_NE(at, std::string::npos) << out;
  const size_t ready = out.find("KELP Ready.\n");
  ASSERT_NE(ready, std::string::npos) << out;
  const std::string threads = out.substr(at + startup.size(), ready - at - startup.size());
  EXPECT_TRUE(threads == "Thread [0] starting.\nThread [1] starting.\n" ||
              threads == "Thread [1] starting.\nThread [0] starting.\n")
      << threads;
  EXPECT_GE(count_of(out, "*** SNMP Error: (" + nowhere + ":" + std::to_string(snmp_port()) +
                              ") Bad descriptor.\n"),
            3u)
      << out;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string stats = "\n[Polls = " + std::to_string(round) +
                              "] [DBInserts = 1] [Wraps = 0] [OutOfRange = 0]\n"
                              "[No Resp = 0] [SNMP Errs = " + std::to_string(round) +
                              "] [Slow = " + std::to_string(round - 1) + "] [PollTime = ";
    const size_t r = after_nth(out, "Poll round " + std::to_string(round) + " complete.]\n", 1);
    ASSERT_NE(r, std::string::npos) << out;
    EXPECT_EQ(out.substr(r, stats.size()), stats);
  }
  EXPECT_EQ(count_of(out, "Next Poll"), 0u) << "a slow round is followed at once by the next";
  EXPECT_EQ(counters("pe_slow", 1), (Rows{"5"})) << "the steady gauge gives no second row";
  EXPECT_EQ(counters("pe_slow", 2).size(), 0u);
  expect_no_sanitizer_report(poller.err());
}

TEST_F(PollEngineTest, FewerTargetsThanWorkersAndVerbositySignals) {
  make_table("pe_verb");
  set_value(kOidG3, "gauge", "9");
  const std::string conf = write_config(1, 5);
  const std::string list =
      write_targets(std::string("127.0.0.1 ") + kOidG3 + " 0 public pe_verb 1\n");
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-z"}));
  ASSERT_TRUE(wait_until([] { return counters("pe_verb", 1).size() >= 2; }, 20s)) << poller.err();
  EXPECT_EQ(poller.out(), "");
  // Twice up: the worker messages of levels 1 and 2 appear from the next poll on.
  poller.signal(SIGUSR1);
  poller.signal(SIGUSR1);
  ASSERT_TRUE(poller.wait_for("Queue processed. Broadcasting thread done condition.\n", 2))
      << poller.out();
  const std::string raised = poller.out();
  EXPECT_NE(raised.find("processing 127.0.0.1 " + std::string(kOidG3) +
                        " (1 work units remain in queue)\n"),
            std::string::npos)
      << raised;
  EXPECT_NE(raised.find("]: Gauge steady at 9\n"), std::string::npos) << raised;
  EXPECT_NE(raised.find("[SNMP Errs = 0]"), std::string::npos) << raised;
  // Three times down from 2 ends at 0, not below it.
  poller.signal(SIGUSR2);
  poller.signal(SIGUSR2);
  poller.signal(SIGUSR2);
  // A round that was running when the level fell has been flushed once a later
  // round has inserted its row.
  size_t rows = counters("pe_verb", 1).size();
  ASSERT_TRUE(wait_until([&] { return counters("pe_verb", 1).size() >= rows + 2; }, 20s));
  const std::string quiet = poller.out();
  rows = counters("pe_verb", 1).size();
  ASSERT_TRUE(wait_until([&] { return counters("pe_verb", 1).size() >= rows + 2; }, 20s));
  EXPECT_EQ(poller.out(), quiet) << "nothing printed at level 0";
  poller.signal(SIGINT);
  EXPECT_EQ(poller.wait_end(), 1);
  expect_no_sanitizer_report(poller.err());
}

TEST_F(PollEngineTest, SighupBetweenAndDuringRounds) {
  make_table("pe_hup");
  set_value(kOidHup, "gauge", "11");
  const std::string conf = write_config(3, 2);
  // The silent target makes every round last about one second.
  const std::string silent =
      std::string("127.0.0.1 ") + kOidNoResponse + " 32 public pe_hup 9\n";
  const std::string a = std::string("127.0.0.1 ") + kOidHup + " 0 public pe_hup 1\n";
  const std::string b = std::string("127.0.0.1 ") + kOidHup + " 0 public pe_hup 2\n";
  const std::string c = std::string("127.0.0.1 ") + kOidHup + " 0 public pe_hup 3\n";
  const std::string list = write_targets(silent + a);
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-vv", "-z"}));

  // Between rounds: the reload runs at once, while the scheduler sleeps.
  ASSERT_TRUE(poller.wait_for("Poll round 1 complete.")) << poller.out() << poller.err();
  write_targets(silent + b);
  poller.signal(SIGHUP);
  ASSERT_TRUE(poller.wait_for("Removed [1] stale targets from hash.\n")) << poller.out();
  std::string out = poller.out();
  EXPECT_EQ(count_of(out, "Queue ready"), 1u) << "reloaded before round 2 began";
  EXPECT_EQ(count_of(out, "Processing pending SIGHUP."), 0u);

  // During a round: two SIGHUPs, one reload after the round, before its report.
  ASSERT_TRUE(poller.wait_for("Queue ready", 2)) << poller.out();
  write_targets(silent + b + c);
  poller.signal(SIGHUP);
  poller.signal(SIGHUP);
  ASSERT_TRUE(poller.wait_for("Poll round 3 complete.", 1, 30s)) << poller.out();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);

  out = poller.out();
  const size_t round2 = after_nth(out, "Queue ready", 2);
  const size_t report2 = out.find("Poll round 2 complete.");
  const size_t round3 = after_nth(out, "Queue ready", 3);
  ASSERT_TRUE(round2 < report2 && report2 < round3) << out;
  const std::string during = out.substr(round2, report2 - round2);
  EXPECT_EQ(count_of(during, "Processing pending SIGHUP.\n"), 1u) << during;
  EXPECT_EQ(count_of(during, "Reading KELP target list"), 1u) << during;
  EXPECT_NE(during.find("Successfully hashed [1] new targets"), std::string::npos) << during;
  EXPECT_EQ(count_of(out.substr(report2), "Reading KELP target list"), 0u)
      << "the second SIGHUP of the round gave no second reload";
  EXPECT_EQ(counters("pe_hup", 1).size(), 1u) << "A dropped after round 1";
  EXPECT_EQ(counters("pe_hup", 2).size(), 2u) << "B polled in rounds 2 and 3";
  EXPECT_EQ(counters("pe_hup", 3).size(), 1u) << "C added after round 2";
  expect_no_sanitizer_report(poller.err());
}

TEST_F(PollEngineTest, TerminationSignalsEndWithStatusOne) {
  const std::string conf = write_config(2, 2);
  const std::string list =
      write_targets(std::string("127.0.0.1 ") + kOidG1 + " 0 public pe_term 1\n");
  const std::string pid_path = dir_.file("other.pid");
  ASSERT_EQ(write_file(pid_path, "1\n"), 0);
  const struct {
    int sig;
    const char* flag;
  } cases[] = {{SIGTERM, "-v"}, {SIGINT, "-d"}, {SIGQUIT, "-d"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    PollerProcess poller(dir_.path(), env_);
    ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-v", c.flag, "-p", pid_path}));
    ASSERT_TRUE(poller.wait_for("KELP Ready.\n")) << poller.out() << poller.err();
    poller.signal(c.sig);
    EXPECT_EQ(poller.wait_end(), 1);
    EXPECT_NE(poller.out().find("Quiting: received signal " + std::to_string(c.sig) + ".\n"),
              std::string::npos)
        << poller.out();
    expect_no_sanitizer_report(poller.err());
  }
  EXPECT_EQ(read_file(pid_path), "1\n") << "a PID file this process did not write stays";
}

TEST_F(PollEngineTest, DaemonRemovesItsPidFileOnSigterm) {
  const std::string conf = write_config(2, 2);
  const std::string list =
      write_targets(std::string("127.0.0.1 ") + kOidG1 + " 0 public pe_term 1\n");
  const std::string pid_path = dir_.file("kelppoll.pid");
  RunOptions opt;
  opt.env = env_;
  opt.timeout_seconds = 20;
  const RunResult parent =
      run_program(bin_dir() + "/kelppoll", {"-c", conf, "-t", list, "-d", "-b", "-p", pid_path},
                  opt);
  ASSERT_TRUE(parent.exited);
  EXPECT_EQ(parent.exit_code, 0);
  EXPECT_EQ(parent.out, "KELP daemonised\n");
  std::string pid_text;
  ASSERT_TRUE(wait_until([&] { return !(pid_text = read_file(pid_path)).empty(); }, 10s));
  const pid_t pid = atoi(pid_text.c_str());
  ASSERT_GT(pid, 1);
  ASSERT_FALSE(process_gone(pid));
  usleep(1500000);  // past the start-up of the scheduler
  kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return process_gone(pid); }, 10s));
  EXPECT_TRUE(wait_until([&] { return access(pid_path.c_str(), F_OK) != 0; }, 5s))
      << "the PID file is removed";
  if (!process_gone(pid)) kill(pid, SIGKILL);
}

// The poller's own MariaDB, so that stopping it disturbs no other test.
class PrivateDatabase : public PrivateService {
 public:
  explicit PrivateDatabase(std::string dir) : PrivateService("testdb", std::move(dir), 90) {}
  std::string socket() const { return dir() + "/mysql.sock"; }
  int rows(const std::string& table) const {
    const RunResult r = run_program(
        "mariadb", {"--no-defaults", "--socket=" + socket(), "-usnmp", "-psnmp", "-N", "-e",
                    "SELECT COUNT(*) FROM kelp.`" + table + "`"});
    return r.exited && r.exit_code == 0 ? atoi(r.out.c_str()) : -1;
  }
};

TEST_F(PollEngineTest, InsertsResumeAfterDatabaseRestart) {
  PrivateDatabase db(dir_.file("db"));
  ASSERT_TRUE(db.start());
  set_value(kOidG2, "gauge", "5");
  // The output must hold nothing but the inserts' errors: on a busy machine the
  // shared agent may take over the usual 1 s to answer, so this poller waits longer.
  ASSERT_EQ(write_file(dir_.file("home") + "/.snmp/snmp.conf", "timeout 5\nretries 1\n"), 0);
  const std::string conf = write_config(1, 2);
  const std::string list =
      write_targets(std::string("127.0.0.1 ") + kOidG2 + " 0 public traffic 1\n");
  std::map<std::string, std::string> env = env_;
  env["MYSQL_UNIX_PORT"] = db.socket();
  PollerProcess poller(dir_.path(), env);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-z"}));
  ASSERT_TRUE(wait_until([&] { return db.rows("traffic") >= 2; }, 20s)) << poller.err();

  ASSERT_TRUE(db.stop());
  ASSERT_TRUE(poller.wait_for("*** MySQL Error: ", 2)) << poller.out();
  // A fresh server on the same socket: the client library reconnects by itself.
  ASSERT_TRUE(db.start());
  EXPECT_TRUE(wait_until([&] { return db.rows("traffic") >= 2; }, 30s)) << poller.out();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);
  const std::string out = poller.out();
  std::string rest = out;
  for (size_t at; (at = rest.find("*** MySQL Error: ")) != std::string::npos;) {
    rest.erase(at, rest.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(rest, "") << "only the failed inserts are reported at verbosity 0";
  expect_no_sanitizer_report(poller.err());
}

// A counter's first good reading is normalised, not stored as a difference
// to 0, on each road that used to make a target active before it had one: a
// list naming it twice, two reloads before its first poll, a failed first
// poll. The counters stand still at 3,000,000,000, so a sound poller stores
// no row at all.
TEST_F(PollEngineTest, FirstGoodReadingOfACounterIsNormalised) {
  make_table("pe_first");
  set_value(kOidTwice, "counter", "3000000000");
  set_value(kOidReloaded, "counter", "3000000000");
  // Not served until round 1 is over: a first poll that fails (noSuchInstance).
  const std::string late_oid = ".1.3.6.1.4.1.99999.40.13." + std::to_string(getpid()) + ".0";
  const std::string conf = write_config(3, 2);
  const std::string twice = std::string("127.0.0.1 ") + kOidTwice + " 32 public pe_first 1\n";
  const std::string reloaded =
      std::string("127.0.0.1 ") + kOidReloaded + " 32 public pe_first 2\n";
  const std::string late = "127.0.0.1 " + late_oid + " 32 public pe_first 3\n";
  const std::string list = write_targets(twice + twice + late);
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-vv"}));
  ASSERT_TRUE(poller.wait_for("Poll round 1 complete.")) << poller.out() << poller.err();
  set_value(late_oid.c_str(), "counter", "3000000000");
  // Two reloads between rounds: the first adds the target, the second finds it again.
  write_targets(twice + twice + late + reloaded);
  poller.signal(SIGHUP);
  poller.signal(SIGHUP);
  ASSERT_TRUE(poller.wait_for("Poll round 3 complete.", 1, 30s)) << poller.out();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);

  const std::string out = poller.out();
  ASSERT_EQ(count_of(out, "Reading KELP target list"), 3u) << "both reloads ran between rounds";
  EXPECT_EQ(counters("pe_first", 1), Rows{}) << "named twice";
  EXPECT_EQ(counters("pe_first", 2), Rows{}) << "found again by a second reload";
  EXPECT_EQ(counters("pe_first", 3), Rows{}) << "first poll failed";
  // Each target's first good reading: round 1 for the one named twice, round 2
  // for the other two.
  EXPECT_EQ(count_of(out, ": First Poll, Normalizing\n"), 3u) << out;
  expect_no_sanitizer_report(poller.err());
}

// A value of a type the poller does not read is one SNMP error, not also a poll.
TEST_F(PollEngineTest, UnreadableValueCountsOnlyAsAnSnmpError) {
  set_value(kOidTextValue, "string", "not a number");
  const std::string conf = write_config(2, 1);
  const std::string list =
      write_targets(std::string("127.0.0.1 ") + kOidTextValue + " 32 public pe_count 1\n");
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-v", "-d"}));
  ASSERT_TRUE(poller.wait_for("Poll round 1 complete.")) << poller.out() << poller.err();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);
  const std::string out = poller.out();
  EXPECT_NE(out.find("*** SNMP Error: (" + peer_ + "@" + kOidTextValue +
                     ") Unknown result type 0x04, nothing stored.\n"),
            std::string::npos)
      << out;
  const std::string stats =
      "\n[Polls = 0] [DBInserts = 0] [Wraps = 0] [OutOfRange = 0]\n"
      "[No Resp = 0] [SNMP Errs = 1] [Slow = 0] [PollTime = ";
  const size_t r1 = after_nth(out, "Poll round 1 complete.]\n", 1);
  ASSERT_NE(r1, std::string::npos) << out;
  EXPECT_EQ(out.substr(r1, stats.size()), stats) << out;
}

// Over-long lines and fields of the target list are never read as something
// else: the tail of a long comment is no target, a field over its width or a
// number beyond its range makes its line malformed.
TEST_F(PollEngineTest, LongTargetLinesAndFieldsAreNotReadAsOthers) {
  make_table("pe_long");
  set_value(kOidListed, "gauge", "21");
  const std::string conf = write_config(2, 2);
  const std::string good = std::string("127.0.0.1 ") + kOidListed + " 0 public pe_long ";
  std::string comment = "# a comment that goes on";
  comment.resize(511, '.');
  const std::string long_table(63, 't');  // with the interface id appended: 64 characters
  const std::string list =
      write_targets(good + "1\n" + comment + good + "4242\n" + "127.0.0.1 " + kOidListed +
                    " 0 public pe_long" + long_table + " 7\n" + good + "99999999999\n");
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-v", "-z"}));
  ASSERT_TRUE(poller.wait_for("Poll round 2 complete.")) << poller.out() << poller.err();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1);
  const std::string err = poller.err();
  EXPECT_NE(err.find("*** Line 2 of " + list +
                     " is longer than 511 characters; the rest of it is ignored.\n"),
            std::string::npos)
      << err;
  const std::string skip = "Skipping malformed target at " + list + " line ";
  EXPECT_NE(err.find(skip + "3:"), std::string::npos) << err;
  EXPECT_NE(err.find(skip + "4:"), std::string::npos) << err;
  const auto ids = query_rows("SELECT DISTINCT `id` FROM `pe_long` ORDER BY `id`");
  ASSERT_EQ(ids.size(), 1u) << "only interface 1 is polled";
  EXPECT_EQ(ids[0][0], "1");
  expect_no_sanitizer_report(err);
}

// A target list that is no regular file is refused: at start-up with the
// list's own failure, on a reload with the table kept and the rounds going on.
TEST_F(PollEngineTest, TargetListThatIsNoRegularFileIsRefused) {
  const std::string conf = write_config(1, 1);
  {
    PollerProcess poller(dir_.path(), env_);
    ASSERT_TRUE(poller.start({"-c", conf, "-t", "/dev/zero", "-d"}));
    EXPECT_EQ(poller.wait_end(10s), 255);
    EXPECT_EQ(poller.err(),
              "\nCould not read target list '/dev/zero': not a regular file.\nError updating "
              "target list.\n");
  }
  const std::string list =
      write_targets(std::string("127.0.0.1 ") + kOidListed + " 0 public pe_fifo 1\n");
  PollerProcess poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start({"-c", conf, "-t", list, "-v", "-d"}));
  ASSERT_TRUE(poller.wait_for("Poll round 1 complete.")) << poller.out() << poller.err();
  // The list is replaced by a FIFO that nobody writes.
  ASSERT_EQ(unlink(list.c_str()), 0);
  ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
  poller.signal(SIGHUP);
  const size_t rounds = count_of(poller.out(), "complete.");
  ASSERT_TRUE(poller.wait_for("complete.", rounds + 2)) << "rounds go on\n" << poller.out();
  poller.signal(SIGTERM);
  EXPECT_EQ(poller.wait_end(), 1) << "SIGTERM still ends it";
  EXPECT_NE(poller.err().find("\nCould not read target list '" + list +
                              "': not a regular file.\n"),
            std::string::npos)
      << poller.err();
  const std::string out = poller.out();
  const size_t last = out.rfind("Poll round");
  EXPECT_NE(out.find("[Polls = ", last), std::string::npos) << out;
}

}  // namespace
