// End-to-end tests of the poll status: kelppoll of either engine against the
// private snmpd and MariaDB records each round's outcome per agent and target.
#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <signal.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kOidAnswering = ".1.3.6.1.4.1.99999.44.1.0";  // this file's own gauge

struct EngineCase {
  const char* name;
  const char* engine_line;  // "" for the default engine
};

// The engine's name in the test's listing.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class PollStatusTest : public testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
    env_ = snmp_client_env(dir_.file("home"));
    // Tables of this test alone: the tests run in parallel.
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string tag = std::string(GetParam().name) + "_" + test.substr(0, 4);
    table_ = "ps_" + tag;
    data_ = "ps_data_" + tag;
    for (const std::string& t : {table_, data_}) {
      ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `" + t + "`"), 0);
    }
    ASSERT_EQ(run_sql("CREATE TABLE `" + table_ + "` LIKE `poll_status`"), 0);
    ASSERT_EQ(run_sql("CREATE TABLE `" + data_ + "` LIKE `traffic`"), 0);
  }

  std::string write_config(bool with_status) {
    const std::string path = dir_.file("kelp.conf");
    std::string text =
        "Interval 2\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\n"
        "DB_Pass snmp\nSNMP_Ver 2\nSNMP_Port " +
        std::to_string(snmp_port()) + "\nThreads 3\n" + GetParam().engine_line;
    if (with_status) text += "Status_Table " + table_ + "\n";
    EXPECT_EQ(write_file(path, text), 0);
    return path;
  }

  // Rows of the status table: "agent|tbl|oid|id" -> {outcome, error, last_answer set}.
  std::map<std::string, std::vector<std::string>> status() const {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& r : query_rows("SELECT agent, tbl, oid, interface_id, outcome, error, "
                                    "last_answer IS NOT NULL, polled >= since FROM `" +
                                    table_ + "`")) {
      out[r.at(0) + "|" + r.at(1) + "|" + r.at(2) + "|" + r.at(3)] = {r.at(4), r.at(5), r.at(6),
                                                                      r.at(7)};
    }
    return out;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::string table_;
  std::string data_;
};

// One answering target, one that times out, one with an error status, one
// whose OID never parses, and an agent where nothing listens: one row each,
// and one per agent with the agent's outcome.
TEST_P(PollStatusTest, EachRoundRecordsTheOutcomePerAgentAndTarget) {
  ASSERT_EQ(set_snmp_value(kOidAnswering, "gauge", "7"), 0);
  const std::string& data = data_;
  const std::string list = dir_.file("targets");
  ASSERT_EQ(write_file(list, std::string("127.0.0.1 ") + kOidAnswering + " 0 public " + data +
                                 " 1\n127.0.0.1 " + kOidNoResponse + " 32 public " + data +
                                 " 2\n127.0.0.1 " + kOidGenErr + " 32 public " + data +
                                 " 3\n127.0.0.1 .1.3.6.1.4.1.bogus.7 32 public " + data +
                                 " 4\n127.0.0.2 " + kOidAnswering + " 0 public " + data + " 5\n"),
            0);
  BackgroundRun poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start(bin_dir() + "/kelppoll", {"-c", write_config(true), "-t", list, "-z"}));
  // The agent rows are written every round: two polled times mean two rounds.
  ASSERT_TRUE(wait_until(
      [&] {
        return query_rows(
                   "SELECT COUNT(DISTINCT polled) >= 1 AND MIN(polled) < NOW() - INTERVAL 1 "
                   "SECOND FROM `" +
                   table_ + "` WHERE oid = ''")
                       .at(0)
                       .at(0) == "1" &&
               query_rows("SELECT COUNT(*) FROM `" + data + "` WHERE id = 1").at(0).at(0) >= "2";
      },
      30s))
      << poller.out() << poller.err();
  poller.stop();
  const auto rows = status();
  const std::string genErr = snmp_errstring(SNMP_ERR_GENERR);
  const std::map<std::string, std::vector<std::string>> want = {
      {std::string("127.0.0.1|") + data + "|" + kOidAnswering + "|1", {"answered", "", "1", "1"}},
      {std::string("127.0.0.1|") + data + "|" + kOidNoResponse + "|2",
       {"no response", "", "0", "1"}},
      {std::string("127.0.0.1|") + data + "|" + kOidGenErr + "|3", {"error", genErr, "0", "1"}},
      {std::string("127.0.0.1|") + data + "|.1.3.6.1.4.1.bogus.7|4",
       {"error", "Unknown object identifier, not sent.", "0", "1"}},
      {std::string("127.0.0.2|") + data + "|" + kOidAnswering + "|5",
       {"no response", "", "0", "1"}},
      {"127.0.0.1|||0", {"answered", "", "1", "1"}},
      {"127.0.0.2|||0", {"no response", "", "0", "1"}},
  };
  EXPECT_EQ(rows, want) << poller.out();
}

// The status rows are written beside the next round: a round whose write
// fails (the table is not there yet) prints the server's error, and once the
// table is there every target's row is written, not only the agents'.
TEST_P(PollStatusTest, AFailedWriteIsDoneAgainForEveryTarget) {
  ASSERT_EQ(set_snmp_value(kOidAnswering, "gauge", "7"), 0);
  ASSERT_EQ(run_sql("DROP TABLE `" + table_ + "`"), 0);
  const std::string list = dir_.file("targets");
  ASSERT_EQ(write_file(list, std::string("127.0.0.1 ") + kOidAnswering + " 0 public " + data_ +
                                 " 21\n127.0.0.1 " + kOidNoResponse + " 32 public " + data_ +
                                 " 22\n"),
            0);
  BackgroundRun poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start(bin_dir() + "/kelppoll", {"-c", write_config(true), "-t", list, "-z"}));
  ASSERT_TRUE(wait_until([&] { return poller.out().find("*** MySQL Error: ") != std::string::npos; },
                         30s))
      << poller.out() << poller.err();
  ASSERT_EQ(run_sql("CREATE TABLE `" + table_ + "` LIKE `poll_status`"), 0);
  ASSERT_TRUE(wait_until(
      [&] {
        return query_rows("SELECT COUNT(*) FROM `" + table_ + "`").at(0).at(0) == "3";
      },
      30s))
      << poller.out() << poller.err();
  poller.stop();
  const auto rows = status();
  EXPECT_EQ(rows.at(std::string("127.0.0.1|") + data_ + "|" + kOidAnswering + "|21").at(0),
            "answered");
  EXPECT_EQ(rows.at(std::string("127.0.0.1|") + data_ + "|" + kOidNoResponse + "|22").at(0),
            "no response");
  EXPECT_EQ(rows.at("127.0.0.1|||0").at(0), "answered");
}

// Without the key no status row is written and the output is that of a
// poller without it.
TEST_P(PollStatusTest, WithoutTheKeyNothingIsWritten) {
  ASSERT_EQ(set_snmp_value(kOidAnswering, "gauge", "7"), 0);
  const std::string& data = data_;
  const std::string list = dir_.file("targets");
  ASSERT_EQ(
      write_file(list, std::string("127.0.0.1 ") + kOidAnswering + " 0 public " + data + " 11\n"),
      0);
  BackgroundRun poller(dir_.path(), env_);
  ASSERT_TRUE(poller.start(bin_dir() + "/kelppoll", {"-c", write_config(false), "-t", list, "-z"}));
  ASSERT_TRUE(wait_until(
      [&] {
        return query_rows("SELECT COUNT(*) FROM `" + data + "` WHERE id = 11").at(0).at(0) >= "2";
      },
      30s));
  poller.stop();
  EXPECT_EQ(query_rows("SELECT COUNT(*) FROM `" + table_ + "`").at(0).at(0), "0");
  EXPECT_EQ(poller.out(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, PollStatusTest,
                         testing::Values(EngineCase{"threads", ""},
                                         EngineCase{"async", "Engine async\nAsync_OIDs 1\n"}),
                         [](const testing::TestParamInfo<EngineCase>& i) { return i.param.name; });

}  // namespace
