// End-to-end tests of the asynchronous engine ("Engine async") against the
// private snmpd and MariaDB: the evaluation cases with the same rows and messages
// as the default engine, a dead agent among live ones, and a request split on tooBig.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/integration/poller_fixture.h"
#include "tests/integration/poller_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// A dead agent: a UDP socket bound to `address`:`port` that reads nothing and
// never answers, so requests to it go unanswered (no ICMP error either).
class SilentAgent {
 public:
  SilentAgent(const char* address, int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SilentAgent() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // The requests received so far (read and dropped now).
  int drain() {
    char buf[65536];
    while (recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) ++received_;
    return received_;
  }

 private:
  int fd_ = -1;
  int received_ = 0;
};

// "threads", "async", or "adaptive": the asynchronous engine sizing each agent.
std::string engine_lines(const std::string& engine) {
  if (engine == "adaptive") return "Engine async\nAsync_Sizing adaptive\n";
  return engine == "async" ? "Engine async\n" : "";
}

class AsyncEngineTest : public PollerFixture {
 protected:
  std::string write_config(int interval, int version, const std::string& extra,
                           int port = snmp_port()) {
    const std::string path = dir_.file("kelp.conf");
    EXPECT_EQ(write_file(path, "Interval " + std::to_string(interval) +
                                   "\nOutOfRange 93750000000\nDB_Host localhost\nDB_User snmp\n"
                                   "DB_Pass snmp\nSNMP_Ver " + std::to_string(version) +
                                   "\nSNMP_Port " + std::to_string(port) + "\nThreads 3\n" +
                                   extra),
              0);
    return path;
  }
  static Lines counters(const std::string& table, int id) { return stored_counters(table, id); }
};

// ---- the evaluation cases, one table for both engines ----

struct EvalParam {
  std::string engine;
  int version;
};

void PrintTo(const EvalParam& p, std::ostream* os) { *os << p.engine << " v" << p.version; }

class EvaluationTest : public AsyncEngineTest, public testing::WithParamInterface<EvalParam> {};

TEST_P(EvaluationTest, SameRowsAndMessagesAsTheDefaultEngine) {
  const EvalParam& p = GetParam();
  const bool v1 = p.version == 1;
  const std::string tag = p.engine + "_v" + std::to_string(p.version);
  const std::string table = "ae_eval_" + tag;
  make_table(table);
  // This run's own values, so the four runs may go side by side.
  const int run = (p.engine == "async" ? 10 : p.engine == "adaptive" ? 30 : 20) + p.version;
  const std::string base = ".1.3.6.1.4.1.99999.41." + std::to_string(run);
  const std::string dead_host = "127.0.0." + std::to_string(run);
  const std::string c32 = base + ".1.0", c64 = base + ".2.0", g = base + ".3.0",
                    i = base + ".4.0", str = base + ".6.0", missing = base + ".99.0";
  const std::string no_object = ".1.3.6.1.2.1.99.0", bogus = ".1.3.6.1.4.1.bogus.7";
  const struct {
    std::string c32, c64, g;
  } rounds[] = {{"4294967000", "1000", "50"},
                {"4294967100", "18446744073709551610", "60"},
                {"100", "4", "60"}};
  auto set_round = [&](int n) {
    ASSERT_EQ(set_snmp_value(c32, "counter", rounds[n].c32), 0);
    ASSERT_EQ(set_snmp_value(c64, "counter64", rounds[n].c64), 0);
    ASSERT_EQ(set_snmp_value(g, "gauge", rounds[n].g), 0);
  };
  set_round(0);
  ASSERT_EQ(set_snmp_value(i, "integer", "7"), 0);
  ASSERT_EQ(set_snmp_value(str, "string", "not a number"), 0);
  warm_agent(snmp_port(), env_);
  // Two targets on an agent that never answers, an address of this run's own.
  SilentAgent dead(dead_host.c_str(), snmp_port());
  ASSERT_TRUE(dead.ok());
  auto line = [&](const std::string& host, const std::string& oid, int bits, int id) {
    return host + " " + oid + " " + std::to_string(bits) + " public " + table + " " +
           std::to_string(id) + "\n";
  };
  const std::string list = line("127.0.0.1", c32, 32, 1) + line("127.0.0.1", c64, 64, 2) +
                           line("127.0.0.1", g, 0, 3) + line("127.0.0.1", i, 0, 4) +
                           line("127.0.0.1", str, 0, 6) + line("127.0.0.1", kOidGenErr, 32, 7) +
                           line("127.0.0.1", missing, 32, 8) +
                           line("127.0.0.1", no_object, 32, 9) + line("127.0.0.1", bogus, 32, 10) +
                           line(dead_host, g, 0, 11) + line(dead_host, c32, 32, 12);
  PollerProcess poller(PollerProcess::OneLog{dir_.file("poller.log")}, env_);
  ASSERT_TRUE(poller.start({"-m", "-v", "-c", write_config(3, p.version, engine_lines(p.engine)),
                            "-t", write_targets(list)}));
  ASSERT_TRUE(poller.wait_round(1)) << poller.log();
  set_round(1);
  ASSERT_TRUE(poller.wait_round(2)) << poller.log();
  set_round(2);
  ASSERT_TRUE(poller.wait_round(3)) << poller.log();
  EXPECT_EQ(poller.stop(), 1);
  std::string out = poller.log();
  out = out.substr(0, out.find("Poll round 3 complete."));
  const std::string stats = poller.log().substr(poller.log().find("Poll round 3 complete."));

  // The rows.
  EXPECT_EQ(counters(table, 1), (Lines{"100", "295"}));
  EXPECT_EQ(counters(table, 2), v1 ? Lines{} : Lines{"9"});
  EXPECT_EQ(counters(table, 3), (Lines{"50", "60"}));
  EXPECT_EQ(counters(table, 4), (Lines{"7"}));
  for (int id : {6, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(counters(table, id), Lines{}) << id;

  // The messages of the three rounds.
  const std::string peer = "127.0.0.1:" + std::to_string(snmp_port());
  const std::string dead_peer = dead_host + ":" + std::to_string(snmp_port());
  const std::string no_such_name = snmp_errstring(SNMP_ERR_NOSUCHNAME);
  Lines expected;
  for (int round = 0; round < 3; ++round) {
    expected.push_back("*** SNMP Error: (" + peer + "@" + str +
                       ") Unknown result type 0x04, nothing stored.");
    expected.push_back("*** SNMP Error: (" + peer + "@" + kOidGenErr + ") " +
                       (v1 ? no_such_name : snmp_errstring(SNMP_ERR_GENERR)));
    expected.push_back("*** SNMP Error: (" + peer + "@" + missing + ") " +
                       (v1 ? no_such_name : "Unknown result type 0x81, nothing stored."));
    expected.push_back("*** SNMP Error: (" + peer + "@" + no_object + ") " +
                       (v1 ? no_such_name : "Unknown result type 0x80, nothing stored."));
    expected.push_back("*** SNMP Error: (" + peer + "@" + bogus +
                       ") Unknown object identifier, not sent.");
    expected.push_back("*** SNMP No response: (" + dead_peer + "@" + g + ").");
    expected.push_back("*** SNMP No response: (" + dead_peer + "@" + c32 + ").");
    if (v1) expected.push_back("*** SNMP Error: (" + peer + "@" + c64 + ") " + no_such_name);
  }
  if (!v1) {
    expected.push_back("*** Out of Range (" + peer + "@" + c64 +
                       ") [insert_val: 18446744073709550610] [oor: 93750000000]");
    expected.push_back("*** Counter Wrap (" + peer + "@" + c64 +
                       ") [poll: 4][last: 18446744073709551610][insert: 9]");
  }
  expected.push_back("*** Counter Wrap (" + peer + "@" + c32 +
                     ") [poll: 100][last: 4294967100][insert: 295]");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(problem_lines(out), expected) << out;

  // The sums after round 3.
  const std::string sums =
      v1 ? "[Polls = 9] [DBInserts = 5] [Wraps = 1] [OutOfRange = 0]\n"
           "[No Resp = 6] [SNMP Errs = 18] [Slow = 0]"
         : "[Polls = 12] [DBInserts = 6] [Wraps = 2] [OutOfRange = 1]\n"
           "[No Resp = 6] [SNMP Errs = 15] [Slow = 0]";
  EXPECT_NE(stats.find(sums), std::string::npos) << stats;
}

std::string eval_name(const testing::TestParamInfo<EvalParam>& info) {
  return info.param.engine + "_v" + std::to_string(info.param.version);
}

INSTANTIATE_TEST_SUITE_P(Engines, EvaluationTest,
                         testing::Values(EvalParam{"threads", 2}, EvalParam{"async", 2},
                                         EvalParam{"threads", 1}, EvalParam{"async", 1},
                                         EvalParam{"adaptive", 2}, EvalParam{"adaptive", 1}),
                         eval_name);

// ---- a failed statement keeps its differences ----

class KeptDifferenceTest : public AsyncEngineTest, public testing::WithParamInterface<std::string> {};

// Two targets read the same counter; the second one's table is missing, so
// each of its inserts fails and its last reading stays where it was. Once the
// table exists, its one row holds the whole movement since its first poll,
// while the first target stored every step: nothing lost, nothing twice.
TEST_P(KeptDifferenceTest, FailedInsertKeepsTheDifferenceForTheNextRow) {
  const std::string engine = GetParam();
  const std::string stored = "ae_keep_" + engine + "_a", missing = "ae_keep_" + engine + "_b";
  make_table(stored);
  ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `" + missing + "`"), 0);
  const std::string c = ".1.3.6.1.4.1.99999.41." + std::to_string(engine == "async" ? 41 : 42) +
                        ".1.0";
  ASSERT_EQ(set_snmp_value(c, "counter", "1000"), 0);
  warm_agent(snmp_port(), env_);
  const std::string list = "127.0.0.1 " + c + " 32 public " + stored + " 1\n127.0.0.1 " + c +
                           " 32 public " + missing + " 2\n";
  PollerProcess poller(PollerProcess::OneLog{dir_.file("poller.log")}, env_);
  ASSERT_TRUE(poller.start({"-m", "-v", "-c", write_config(2, 2, engine_lines(engine)), "-t",
                            write_targets(list)}));
  ASSERT_TRUE(poller.wait_round(1)) << poller.log();
  ASSERT_EQ(set_snmp_value(c, "counter", "1100"), 0);
  ASSERT_TRUE(poller.wait_round(2)) << poller.log();
  ASSERT_EQ(set_snmp_value(c, "counter", "1150"), 0);
  ASSERT_TRUE(poller.wait_round(3)) << poller.log();
  make_table(missing);
  ASSERT_EQ(set_snmp_value(c, "counter", "1175"), 0);
  ASSERT_TRUE(poller.wait_round(4)) << poller.log();
  EXPECT_EQ(poller.stop(), 1);
  EXPECT_EQ(counters(stored, 1), (Lines{"100", "50", "25"}));
  EXPECT_EQ(counters(missing, 2), (Lines{"175"}));
  const std::string out = poller.log();
  EXPECT_EQ(count_of(out.substr(0, out.find("Poll round 3 complete.")),
                     "*** MySQL Error: Table 'kelp." + missing + "' doesn't exist\n"),
            2u)
      << out;
}

INSTANTIATE_TEST_SUITE_P(Engines, KeptDifferenceTest, testing::Values("threads", "async"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- a dead agent among live ones ----

// Twelve targets on an agent that never answers, in three requests of four,
// beside a live agent's three: the in-flight limits decide how many of the dead
// agent's requests go out in a round before its first timeout stops the rest;
// every one of its twelve targets counts as no response each round, and the
// live agent's rows go on.
TEST_F(AsyncEngineTest, DeadAgentGetsNoMoreRequestsAfterItsFirstTimeout) {
  const std::string table = "ae_dead";
  const std::string g = ".1.3.6.1.4.1.99999.41.30.1.0";
  ASSERT_EQ(set_snmp_value(g, "gauge", "5"), 0);
  warm_agent(snmp_port(), env_);
  const struct {
    const char* limits;
    int per_round;  // requests the dead agent receives in a round
  } cases[] = {
      {"Async_AgentInflight 1\n", 1},                      // one at a time: the first times out
      {"Async_AgentInflight 8\nAsync_Inflight 2\n", 2},   // two in all
      {"Async_AgentInflight 8\n", 3},                      // all three at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits);
    make_table(table);
    SilentAgent dead("127.0.0.4", snmp_port());
    ASSERT_TRUE(dead.ok());
    std::string list;
    for (int id = 1; id <= 12; ++id) {
      list += "127.0.0.4 " + g + " 0 public " + table + " " + std::to_string(id) + "\n";
    }
    for (int id = 101; id <= 103; ++id) {
      list += "127.0.0.1 " + g + " 0 public " + table + " " + std::to_string(id) + "\n";
    }
    PollerProcess poller(PollerProcess::OneLog{dir_.file("poller.log")}, env_);
    ASSERT_TRUE(poller.start({"-m", "-v", "-z", "-c",
                              write_config(1, 2, std::string("Engine async\nAsync_OIDs 4\n") +
                                                     c.limits),
                              "-t", write_targets(list)}));
    ASSERT_TRUE(poller.wait_round(3)) << poller.log();
    const int requests = dead.drain();
    EXPECT_EQ(poller.stop(), 1);

    std::string out = poller.log();
    out = out.substr(0, out.find("Poll round 3 complete."));
    const std::string peer = "127.0.0.4:" + std::to_string(snmp_port());
    for (int id = 1; id <= 12; ++id) EXPECT_EQ(counters(table, id), Lines{}) << id;
    EXPECT_EQ(count_of(out, "*** SNMP No response: (" + peer + "@" + g + ").\n"), 36u) << out;
    EXPECT_EQ(count_of(out, "*** SNMP No response"), 36u) << out;
    // Three rounds (a fourth may have begun).
    EXPECT_GE(requests, 3 * c.per_round);
    EXPECT_LE(requests, 4 * c.per_round);
    for (int id = 101; id <= 103; ++id) EXPECT_GE(counters(table, id).size(), 3u) << id;
    EXPECT_NE(out.find("[No Resp = 24] [SNMP Errs = 0]"), std::string::npos) << out;
  }
}

// ---- a reload between rounds ----

// The engine keeps what it planned for the table from one round to the next:
// a reload that adds and removes targets is polled as read from the next round
// on (the target gone gets no row, the new ones do, an OID that does not parse
// is reported each round), and a reload of the same list changes nothing.
TEST_F(AsyncEngineTest, ReloadIsPolledFromTheNextRoundOn) {
  const std::string table = "ae_reload";
  const std::string g = ".1.3.6.1.4.1.99999.41.30.1.0";
  const std::string bogus = ".1.3.6.1.4.1.bogus.9";
  ASSERT_EQ(set_snmp_value(g, "gauge", "5"), 0);
  warm_agent(snmp_port(), env_);
  make_table(table);
  const auto target = [&](const std::string& oid, int id) {
    return "127.0.0.1 " + oid + " 0 public " + table + " " + std::to_string(id) + "\n";
  };
  const std::string first = target(g, 1) + target(g, 2);
  const std::string second = target(g, 2) + target(g, 3) + target(bogus, 4);
  PollerProcess poller(PollerProcess::OneLog{dir_.file("poller.log")}, env_);
  ASSERT_TRUE(poller.start({"-m", "-v", "-z", "-c", write_config(1, 2, "Engine async\n"), "-t",
                            write_targets(first)}));
  ASSERT_TRUE(poller.wait_round(2)) << poller.log();
  write_targets(second);
  poller.signal(SIGHUP);
  ASSERT_TRUE(wait_until(
      [&] { return poller.log().find("Removed [1] stale targets") != std::string::npos; }, 30s))
      << poller.log();
  // The reload took effect by the end of the round after the one under way.
  const std::string at_reload = poller.log();
  const int next = static_cast<int>(count_of(at_reload, "Poll round ")) + 2;
  ASSERT_TRUE(poller.wait_round(next)) << poller.log();
  const size_t gone = counters(table, 1).size();
  const size_t kept = counters(table, 2).size();
  const size_t added = counters(table, 3).size();
  write_targets(second);
  poller.signal(SIGHUP);
  ASSERT_TRUE(poller.wait_round(next + 3)) << poller.log();
  EXPECT_EQ(poller.stop(), 1);

  const std::string out = poller.log();
  EXPECT_EQ(count_of(out, "Successfully hashed [0] new targets"), 1u) << out;
  EXPECT_EQ(counters(table, 1).size(), gone) << "no row after its removal";
  EXPECT_GE(counters(table, 2).size(), kept + 3) << out;
  EXPECT_GE(added, 1u) << out;
  EXPECT_GE(counters(table, 3).size(), added + 3) << out;
  EXPECT_EQ(counters(table, 4), Lines{});
  const size_t reported = count_of(out.substr(at_reload.size()),
                                   "*** SNMP Error: (127.0.0.1:" + std::to_string(snmp_port()) +
                                       "@" + bogus + ") Unknown object identifier, not sent.");
  EXPECT_GE(reported, 4u) << out;
  EXPECT_EQ(count_of(out, "Unknown object identifier"), count_of(out, "@" + bogus + ")")) << out;
}

// ---- a request split on tooBig ----

// An agent whose answers may not exceed 1500 bytes ("[snmp] sendMessageMaxSize"):
// one request of forty system descriptions (about 70 bytes each) and three
// gauges draws tooBig and is split until the halves fit; every target is
// answered once per round, none is reported too big or unanswered. Fixed
// sizing splits every round; adaptive sizing from round 1 on asks at most
// half the request that drew tooBig, and stores the same.
class TooBigTest : public AsyncEngineTest, public testing::WithParamInterface<std::string> {};

TEST_P(TooBigTest, TooBigAnswerSplitsTheRequest) {
  const std::string sizing = GetParam();
  const std::string snmp_dir = dir_.file("snmp");
  ASSERT_EQ(system(("mkdir -p '" + snmp_dir + "'").c_str()), 0);
  ASSERT_EQ(write_file(snmp_dir + "/extra.conf", "[snmp] sendMessageMaxSize 1500\n"), 0);
  RunOptions opt;
  opt.timeout_seconds = 60;
  const std::string script = source_dir() + "/scripts/testsnmpd";
  RunResult started = run_program("bash", {script, "start", snmp_dir}, opt);
  ASSERT_TRUE(started.exited && started.exit_code == 0) << started.err;
  struct Stop {
    std::string script, dir;
    ~Stop() { run_program("bash", {script, "stop", dir}); }
  } stop_agent{script, snmp_dir};
  const std::string env = read_file(snmp_dir + "/snmpd.env");
  const int port = atoi(env.substr(env.find('=') + 1).c_str());
  ASSERT_GT(port, 0);
  warm_agent(port, env_);

  const std::string table = "ae_toobig_" + sizing;
  make_table(table);
  const std::string sys_descr = ".1.3.6.1.2.1.1.1.0";
  std::string list;
  for (int id = 1; id <= 40; ++id) {
    list += "127.0.0.1 " + sys_descr + " 0 public " + table + " " + std::to_string(id) + "\n";
  }
  for (int id = 101; id <= 103; ++id) {
    list += "127.0.0.1 " + std::string(kOidGauge32) + " 0 public " + table + " " +
            std::to_string(id) + "\n";
  }
  PollerProcess poller(PollerProcess::OneLog{dir_.file("poller.log")}, env_);
  ASSERT_TRUE(poller.start({"-m", "-vv", "-z", "-c",
                            write_config(2, 2,
                                         "Engine async\nAsync_OIDs 100\nAsync_Sizing " + sizing +
                                             "\n",
                                         port),
                            "-t",
                            write_targets(list)}));
  ASSERT_TRUE(poller.wait_round(2)) << poller.log();
  EXPECT_EQ(poller.stop(), 1);

  std::string out = poller.log();
  out = out.substr(0, out.find("Poll round 2 complete."));
  const std::string peer = "127.0.0.1:" + std::to_string(port);
  const std::string too_big = snmp_errstring(SNMP_ERR_TOOBIG);
  const size_t splits =
      count_of(out, "Request of 43 OIDs to " + peer + " split in two: " + too_big + "\n");
  if (sizing == "fixed") {
    EXPECT_GE(splits, 2u) << out;
  } else {
    EXPECT_EQ(splits, 1u) << "round 2 asks fewer OIDs at once\n" << out;
  }
  EXPECT_EQ(count_of(out, "*** SNMP Error: (" + peer + "@" + sys_descr +
                              ") Unknown result type 0x04, nothing stored.\n"),
            80u)
      << out;
  EXPECT_EQ(count_of(out, "*** SNMP No response"), 0u) << out;
  EXPECT_EQ(count_of(out, ") " + too_big), 0u) << "no target reported too big";
  for (int id = 101; id <= 103; ++id) {
    EXPECT_EQ(counters(table, id), (Lines{"50", "50"})) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizing, TooBigTest, testing::Values("fixed", "adaptive"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
