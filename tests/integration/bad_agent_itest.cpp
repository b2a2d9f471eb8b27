// End-to-end tests of both engines against a misbehaving agent (scripts/testbadagent):
// an answer that names other objects, leaves one out or comes reordered stores
// nothing on a target it was not read from and counts the errors; lost and late
// datagrams are retried by the library; a dead agent counts as no response.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/integration/poller_process.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kHCInOctets = ".1.3.6.1.2.1.31.1.1.1.6.";  // Counter64, instance n
constexpr const char* kInOctets = ".1.3.6.1.2.1.2.2.1.10.";      // Counter32, instance n

// One poller run against an agent of the test's own: kelppoll with targets
// `column`n, n = 1..`targets`, in a table of the test's own, ids n.
class BadAgentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    agent_ = std::make_unique<BadAgent>(dir_.file("agent"));
    ASSERT_GT(agent_->port(), 0);
    peer_ = "127.0.0.1:" + std::to_string(agent_->port());
  }
  // Starts kelppoll with the library's `timeout` and `retries`, every
  // `interval` seconds, with `engine` ("threads", "async", or "adaptive": the
  // asynchronous engine sizing each agent) and the lines
  // `settings` added to kelp.conf.
  void start(const std::string& engine, const std::string& table, const char* column,
             int targets, int interval, int timeout, int retries, int threads = 3,
             const std::string& settings = "") {
    table_ = table;
    ASSERT_EQ(fresh_table(table), 0);
    const std::string home = dir_.file("home");
    ASSERT_EQ(snmp_client_home(home, timeout, retries), 0);
    std::string list;
    for (int n = 1; n <= targets; ++n) {
      list += "127.0.0.1 " + std::string(column) + std::to_string(n) + " 64 public " + table +
              " " + std::to_string(n) + "\n";
    }
    ASSERT_EQ(write_file(dir_.file("targets"), list), 0);
    ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                         "Interval " + std::to_string(interval) +
                             "\nOutOfRange 93750000000\nDB_Host localhost\nDB_User snmp\n"
                             "DB_Pass snmp\nSNMP_Ver 2\nSNMP_Port " +
                             std::to_string(agent_->port()) + "\nThreads " +
                             std::to_string(threads) + "\n" +
                             (engine == "async" ? "Engine async\n" : "") +
                             (engine == "adaptive" ? "Engine async\nAsync_Sizing adaptive\n" : "") +
                             settings),
              0);
    poller_ = std::make_unique<PollerProcess>(dir_.path(), snmp_client_env(home));
    ASSERT_TRUE(poller_->start({"-m", "-v", "-c", dir_.file("kelp.conf"), "-t",
                                dir_.file("targets")}));
  }
  bool wait_round(int n) const { return poller_->wait_round(n, 30s); }
  // Stops the poller; its output up to the end of round `n`, and *stats the
  // sums printed at that end.
  std::string stop(int n, std::string* stats) {
    EXPECT_EQ(poller_->stop(), 1);
    const std::string out = poller_->out();
    EXPECT_EQ(sanitizer_report(out + poller_->err()), "") << poller_->err();
    const std::string end = "Poll round " + std::to_string(n) + " complete.";
    const size_t at = out.find(end);
    *stats = at == std::string::npos ? "" : out.substr(at, out.find("Poll round", at + 1) - at);
    return out.substr(0, at);
  }
  Lines counters(int id) const { return stored_counters(table_, id); }

  TempDir dir_;
  std::unique_ptr<BadAgent> agent_;
  std::unique_ptr<PollerProcess> poller_;
  std::string peer_, table_;
};

// ---- answers that name other objects, leave one out, or come reordered ----

// Four Counter64 targets (interface n grows 1000*n per second of counter time);
// round 1 reads them at counter time 10 s, round 2 at 13 s under the case's
// mode, round 3 at 17 s answering well. A target answered for its own OID
// stores 3000*n, then 4000*n; one answered for another OID or not at all
// stores nothing in round 2, counts one SNMP error with one message, keeps its
// reading of round 1 and stores 7000*n in round 3. Both engines, the same table.
struct WrongAnswerCase {
  const char* name;
  std::vector<std::string> mode;  // of round 2
  std::vector<int> failing;       // targets that store nothing in round 2
  Lines messages;                 // of round 2, "%p" standing for the peer, sorted
};

const std::string kIn = kHCInOctets;
const WrongAnswerCase kWrongAnswerCases[] = {
    {"reversed", {"order reverse"}, {}, {}},
    {"shuffled", {"order shuffle"}, {}, {}},
    {"renamed",  // n answered as n+4
     {"rename 4"},
     {1, 2, 3, 4},
     {"*** SNMP Error: (%p@" + kIn + "1) Answer names " + kIn + "5, nothing stored.",
      "*** SNMP Error: (%p@" + kIn + "2) Answer names " + kIn + "6, nothing stored.",
      "*** SNMP Error: (%p@" + kIn + "3) Answer names " + kIn + "7, nothing stored.",
      "*** SNMP Error: (%p@" + kIn + "4) Answer names " + kIn + "8, nothing stored."}},
    {"missing",
     {"missing 2"},
     {2},
     {"*** SNMP Error: (%p@" + kIn + "2) Not in the answer, nothing stored."}},
    {"reversed_missing",
     {"order reverse", "missing 3"},
     {3},
     {"*** SNMP Error: (%p@" + kIn + "3) Not in the answer, nothing stored."}},
};

class WrongAnswerTest : public BadAgentTest,
                        public testing::WithParamInterface<std::tuple<std::string, size_t>> {};

TEST_P(WrongAnswerTest, StoresOnlyValuesReadFromTheTargetsOwnOid) {
  const std::string engine = std::get<0>(GetParam());
  const WrongAnswerCase& c = kWrongAnswerCases[std::get<1>(GetParam())];
  ASSERT_EQ(agent_->mode({"clock 10"}), 0);
  start(engine, std::string("ba_wrong_") + engine + "_" + c.name, kHCInOctets, 4, 2, 1, 0);
  ASSERT_TRUE(wait_round(1)) << poller_->out();
  std::vector<std::string> mode = c.mode;
  mode.push_back("clock 13");
  ASSERT_EQ(agent_->mode(mode), 0);
  ASSERT_TRUE(wait_round(2)) << poller_->out();
  ASSERT_EQ(agent_->mode({"clock 17"}), 0);
  ASSERT_TRUE(wait_round(3)) << poller_->out();
  std::string stats;
  const std::string out = stop(3, &stats);

  for (int n = 1; n <= 4; ++n) {
    const bool failed = std::find(c.failing.begin(), c.failing.end(), n) != c.failing.end();
    const Lines rows = failed ? Lines{std::to_string(7000 * n)}
                              : Lines{std::to_string(3000 * n), std::to_string(4000 * n)};
    EXPECT_EQ(counters(n), rows) << "target " << n << "\n" << out;
  }
  Lines expected;
  for (std::string m : c.messages) expected.push_back(m.replace(m.find("%p"), 2, peer_));
  EXPECT_EQ(problem_lines(out), expected) << out;
  const std::string errs = "[No Resp = 0] [SNMP Errs = " + std::to_string(c.failing.size()) + "]";
  EXPECT_NE(stats.find(errs), std::string::npos) << stats;
}

INSTANTIATE_TEST_SUITE_P(
    Engines, WrongAnswerTest,
    testing::Combine(testing::Values("threads", "async"), testing::Values(0u, 1u, 2u, 3u, 4u)),
    [](const testing::TestParamInfo<std::tuple<std::string, size_t>>& info) {
      return std::get<0>(info.param) + "_" + kWrongAnswerCases[std::get<1>(info.param)].name;
    });

// ---- lost, late and missing answers: the library's timeout and retries ----

// Two Counter32 targets on an agent whose counters move with real time.
struct RetryCase {
  const char* name;
  std::vector<std::string> mode;
  int interval, timeout, retries;
  bool answered;  // every target stores a row each round after the first
};

class RetryTest : public BadAgentTest,
                  public testing::WithParamInterface<std::tuple<std::string, size_t>> {};

const RetryCase kRetryCases[] = {
    // Every other datagram dropped: each request's first try is lost, its retry answered.
    {"lossy", {"drop 2"}, 3, 1, 2, true},
    // Answers after 1.3 s: the answer to the first try comes after the retry went out.
    {"late", {"delay 1.3"}, 4, 1, 1, true},
    // Nothing answered: after the retries, each target counts as no response.
    {"dead", {"drop 1"}, 5, 1, 1, false},
};

TEST_P(RetryTest, LibraryRetriesThenNoResponse) {
  const std::string engine = std::get<0>(GetParam());
  const RetryCase& c = kRetryCases[std::get<1>(GetParam())];
  ASSERT_EQ(agent_->mode(c.mode), 0);
  // One worker, so that the default engine's requests go one after the other
  // and every other datagram is each request's first try.
  start(engine, std::string("ba_retry_") + engine + "_" + c.name, kInOctets, 2, c.interval, c.timeout,
        c.retries, 1);
  ASSERT_TRUE(wait_round(3)) << poller_->out();
  std::string stats;
  const std::string out = stop(3, &stats);

  Lines expected;
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(counters(n).size(), c.answered ? 2u : 0u) << "target " << n << "\n" << out;
    if (c.answered) continue;
    for (int round = 0; round < 3; ++round) {
      expected.push_back("*** SNMP No response: (" + peer_ + "@" + kInOctets +
                         std::to_string(n) + ").");
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(problem_lines(out), expected) << out;
  const std::string sums = c.answered ? "[Polls = 6] [DBInserts = 4]" : "[Polls = 0] [DBInserts = 0]";
  EXPECT_NE(stats.find(sums), std::string::npos) << stats;
  const std::string errs = c.answered ? "[No Resp = 0] [SNMP Errs = 0]" : "[No Resp = 6] [SNMP Errs = 0]";
  EXPECT_NE(stats.find(errs), std::string::npos) << stats;
}

INSTANTIATE_TEST_SUITE_P(
    Engines, RetryTest,
    testing::Combine(testing::Values("threads", "async", "adaptive"), testing::Values(0u, 1u, 2u)),
    [](const testing::TestParamInfo<std::tuple<std::string, size_t>>& info) {
      return std::get<0>(info.param) + "_" + kRetryCases[std::get<1>(info.param)].name;
    });

// ---- the asynchronous engine's sizing against a misbehaving agent ----

// Eight Counter32 targets in requests of eight: an agent that answers tooBig
// above two variables, one that loses datagrams at random, one that answers
// late. Fixed and adaptive sizing store the same: every target a row in rounds
// 2 and 3, no target reported too big, unanswered or in error.
struct SizingCase {
  const char* name;
  std::vector<std::string> mode;
  int interval, timeout, retries;
};

const SizingCase kSizingCases[] = {
    {"toobig", {"toobig 2"}, 2, 1, 0},
    {"loss", {"loss 0.05"}, 3, 1, 5},
    {"delay", {"delay 0.3"}, 2, 1, 0},
};

class SizingTest : public BadAgentTest,
                   public testing::WithParamInterface<std::tuple<std::string, size_t>> {};

TEST_P(SizingTest, EveryTargetStoredAsWithFixedSizing) {
  const std::string engine = std::get<0>(GetParam());
  const SizingCase& c = kSizingCases[std::get<1>(GetParam())];
  ASSERT_EQ(agent_->mode(c.mode), 0);
  start(engine, std::string("ba_sizing_") + engine + "_" + c.name, kInOctets, 8, c.interval,
        c.timeout, c.retries, 1, "Async_OIDs 8\n");
  ASSERT_TRUE(wait_round(3)) << poller_->out();
  std::string stats;
  const std::string out = stop(3, &stats);

  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(counters(n).size(), 2u) << "target " << n << "\n" << out;
  }
  EXPECT_EQ(problem_lines(out), Lines{}) << out;
  EXPECT_NE(stats.find("[Polls = 24] [DBInserts = 16]"), std::string::npos) << stats;
  EXPECT_NE(stats.find("[No Resp = 0] [SNMP Errs = 0]"), std::string::npos) << stats;
}

INSTANTIATE_TEST_SUITE_P(
    Sizing, SizingTest,
    testing::Combine(testing::Values("async", "adaptive"), testing::Values(0u, 1u, 2u)),
    [](const testing::TestParamInfo<std::tuple<std::string, size_t>>& info) {
      return std::get<0>(info.param) + "_" + kSizingCases[std::get<1>(info.param)].name;
    });

// An agent that loses one request of a round after it has answered one is not
// dead: its later requests are still sent and their targets stored. One OID a
// request and one request at a time, no retries, every third datagram dropped
// (datagrams 1, 4, 7): round 1 loses its first request before any answer (the
// agent is given up: every target no response); round 2 answers targets 1 and
// 2, loses 3 and answers 4; round 3 loses target 2 only.
TEST_F(BadAgentTest, AsyncLossyAgentKeepsSendingAfterAnAnswer) {
  ASSERT_EQ(agent_->mode({"drop 3"}), 0);
  start("async", "ba_lossy_async", kInOctets, 4, 3, 1, 0, 1,
        "Async_OIDs 1\nAsync_AgentInflight 1\n");
  ASSERT_TRUE(wait_round(3)) << poller_->out();
  std::string stats;
  const std::string out = stop(3, &stats);

  Lines expected;
  for (int n : {1, 2, 3, 4, 3, 2}) {
    expected.push_back("*** SNMP No response: (" + peer_ + "@" + kInOctets + std::to_string(n) +
                       ").");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(problem_lines(out), expected) << out;
  // Read in rounds 2 and 3: targets 1 and 4; the others once or not in a row.
  const size_t rows[] = {1, 0, 0, 1};
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(counters(n).size(), rows[n - 1]) << "target " << n << "\n" << out;
  }
  EXPECT_NE(stats.find("[Polls = 6] [DBInserts = 2]"), std::string::npos) << stats;
  EXPECT_NE(stats.find("[No Resp = 6] [SNMP Errs = 0]"), std::string::npos) << stats;
}

}  // namespace
