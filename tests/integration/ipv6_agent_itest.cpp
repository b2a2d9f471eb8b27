// End-to-end tests of IPv6 agents through the real kelppoll (both engines) and
// kelpdiscover: the private snmpd's udp6:[::1] address written "[::1]:PORT",
// and bare addresses on the default port 161 of an snmpd in a network
// namespace of the test's own. The rows, status rows, state file lines,
// messages and written target lines name each agent as it was written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/integration/harness.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kOidGauge = ".1.3.6.1.4.1.99999.62.1.0";    // this file's own gauge, 7
constexpr const char* kOidCounter = ".1.3.6.1.4.1.99999.62.2.0";  // and counter, 1000

struct EngineCase {
  const char* name;
  const char* engine_line;  // "" for the default engine
};
const EngineCase kEngines[] = {{"threads", ""}, {"async", "Engine async\n"}};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

// The rows of a status table: "agent|tbl|oid|id" -> outcome.
std::map<std::string, std::string> status_rows(const std::string& table) {
  std::map<std::string, std::string> out;
  for (const auto& r :
       query_rows("SELECT agent, tbl, oid, interface_id, outcome FROM `" + table + "`")) {
    out[r.at(0) + "|" + r.at(1) + "|" + r.at(2) + "|" + r.at(3)] = r.at(4);
  }
  return out;
}

// The distinct counters stored for `id` in `table`.
std::set<std::string> distinct_counters(const std::string& table, int id) {
  std::set<std::string> out;
  for (const std::string& c : stored_counters(table, id)) out.insert(c);
  return out;
}

// The lines of `text` that are target lines (not comments, not empty).
std::vector<std::string> target_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// Fresh poller tables of one test: a data table and a status table.
void fresh_tables(const std::string& data, const std::string& status) {
  ASSERT_EQ(fresh_table(data), 0);
  ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `" + status + "`"), 0);
  ASSERT_EQ(run_sql("CREATE TABLE `" + status + "` LIKE `poll_status`"), 0);
}

class Ipv6LoopbackTest : public testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
    ASSERT_EQ(set_snmp_value(kOidGauge, "gauge", "7"), 0);
    ASSERT_EQ(set_snmp_value(kOidCounter, "counter", "1000"), 0);
  }
  TempDir dir_;
};

// "[::1]:PORT" (the private snmpd) answers a gauge and a counter; "[::1]:9"
// (nothing there) times out. The rows, the status rows, the state file line
// and the message name each agent as written.
TEST_P(Ipv6LoopbackTest, PolledOnItsPortWithRowsStatusAndStateNamingIt) {
  const std::string data = std::string("v6_data_") + GetParam().name;
  const std::string status = std::string("v6_status_") + GetParam().name;
  fresh_tables(data, status);
  const std::string agent = "[::1]:" + std::to_string(snmp_port());
  const std::string state = dir_.file("state");
  const std::string conf = dir_.file("kelp.conf");
  ASSERT_EQ(write_file(conf,
                       "Interval 2\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nSNMP_Port 9\n"
                       "Status_Table " +
                           status + "\nState_File " + state + "\n" + GetParam().engine_line),
            0);
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(write_file(targets, agent + " " + kOidGauge + " 0 public " + data + " 1\n" + agent +
                                    " " + kOidCounter + " 32 public " + data + " 2\n" + "[::1]:9 " +
                                    kOidGauge + " 0 public " + data + " 3\n"),
            0);
  BackgroundRun poller(dir_.path(), snmp_client_env(dir_.file("home")));
  ASSERT_TRUE(poller.start(bin_dir() + "/kelppoll", {"-v", "-z", "-c", conf, "-t", targets}));
  ASSERT_TRUE(poller.wait_for("Poll round 3 complete.")) << poller.out() << poller.err();
  EXPECT_EQ(poller.stop(), 1);
  EXPECT_EQ(sanitizer_report(poller.out() + poller.err()), "");

  EXPECT_EQ(distinct_counters(data, 1), (std::set<std::string>{"7"}));
  EXPECT_EQ(distinct_counters(data, 2), (std::set<std::string>{"0"}));
  EXPECT_TRUE(stored_counters(data, 3).empty());
  EXPECT_EQ(status_rows(status), (std::map<std::string, std::string>{
                                     {agent + "|||0", "answered"},
                                     {agent + "|" + data + "|" + kOidGauge + "|1", "answered"},
                                     {agent + "|" + data + "|" + kOidCounter + "|2", "answered"},
                                     {"[::1]:9|||0", "no response"},
                                     {"[::1]:9|" + data + "|" + kOidGauge + "|3", "no response"}}));
  const std::string out = poller.out();
  EXPECT_NE(out.find("*** SNMP No response: ([::1]:9@" + std::string(kOidGauge) + ")."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("(" + agent + "@"), std::string::npos) << out;  // no error for it
  const std::string saved = read_file(state);
  EXPECT_NE(saved.find("\n" + agent + " " + kOidCounter + " " + data + " 2 32 1000\n"),
            std::string::npos)
      << saved;
  run_sql("DROP TABLE IF EXISTS `" + status + "`");
}

INSTANTIATE_TEST_SUITE_P(Engines, Ipv6LoopbackTest, testing::ValuesIn(kEngines),
                         [](const testing::TestParamInfo<EngineCase>& info) {
                           return std::string(info.param.name);
                         });

// kelpdiscover walks "[::1]:PORT": the inventory and the written lines name
// the agent so, and each interface gets its two 64-bit lines.
TEST(Ipv6Discover, WalksTheAgentAndWritesItsLines) {
  ASSERT_EQ(load_services(), 0);
  TempDir dir;
  ASSERT_EQ(snmp_client_home(dir.file("home")), 0);
  const std::string agent = "[::1]:" + std::to_string(snmp_port());
  ASSERT_EQ(run_sql("DELETE FROM `interface` WHERE `agent` = '" + agent + "'"), 0);
  const std::string conf = dir.file("discover.conf");
  ASSERT_EQ(write_file(conf, "DB_User kelpdiscover\nDB_Pass kelpdiscover\nSNMP_Ver 2\n"), 0);
  const std::string targets = dir.file("targets");
  ASSERT_EQ(write_file(targets, ""), 0);
  RunOptions opt;
  opt.env = snmp_client_env(dir.file("home"));
  const RunResult r =
      run_program(bin_dir() + "/kelpdiscover", {"-c", conf, "-t", targets, agent}, opt);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.out << r.err;
  EXPECT_EQ(sanitizer_report(r.out + r.err), "");

  // The lines the inventory says it wrote: per polled interface its in and out line.
  std::vector<std::string> want;
  for (const auto& row : query_rows("SELECT if_index, id FROM `interface` WHERE `agent` = '" +
                                    agent + "' AND polled = 1 ORDER BY if_index")) {
    for (const auto& [column, table] : {std::pair{"6", "ifInOctets"}, {"10", "ifOutOctets"}}) {
      want.push_back(agent + " .1.3.6.1.2.1.31.1.1.1." + column + "." + row.at(0) + " 64 public " +
                     table + " " + row.at(1));
    }
  }
  ASSERT_FALSE(want.empty());  // the loopback interface at least
  std::vector<std::string> got = target_lines(read_file(targets));
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(query_rows("SELECT sys_name IS NOT NULL FROM `agent` WHERE `agent` = '" + agent + "'"),
            (std::vector<std::vector<std::string>>{{"1"}}));
  ASSERT_EQ(run_sql("DELETE FROM `interface` WHERE `agent` = '" + agent + "'"), 0);
  ASSERT_EQ(run_sql("DELETE FROM `agent` WHERE `agent` = '" + agent + "'"), 0);
}

constexpr const char* kNamespacePrefix = "kelp6-";

// Deletes the namespaces of this file's tests whose process is gone (killed
// before its objects went): "kelp6-<pid>-<n>".
void delete_stale_namespaces() {
  const RunResult list = run_program("ip", {"netns", "list"});
  std::istringstream in(list.out);
  for (std::string line; std::getline(in, line);) {
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind(kNamespacePrefix, 0) != 0) continue;
    const long pid = strtol(name.c_str() + strlen(kNamespacePrefix), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      run_program("ip", {"netns", "delete", name});
    }
  }
}

// A network namespace of the test's own with its loopback up, and the private
// snmpd (scripts/testsnmpd) inside it on the default port 161 of 127.0.0.1
// and [::1]. Its name is unique (pid and a counter): tests running at the same
// time never share one. The agent is stopped and the namespace deleted when
// the object goes, a failed test too.
class AgentNamespace {
 public:
  explicit AgentNamespace(const std::string& dir) : dir_(dir) {
    static std::atomic<int> made{0};
    delete_stale_namespaces();
    name_ = kNamespacePrefix + std::to_string(getpid()) + "-" + std::to_string(made++);
    if (!ip({"netns", "add", name_})) return;
    made_ = true;
    if (!ip({"netns", "exec", name_, "ip", "link", "set", "lo", "up"})) return;
    RunOptions opt;
    opt.env = {{"KELP_SNMPD_NETNS", name_}};
    const RunResult r =
        run_program("bash", {source_dir() + "/scripts/testsnmpd", "start", dir_}, opt);
    started_ = r.exited && r.exit_code == 0;
    if (!started_)
      fprintf(stderr, "testsnmpd in %s: %s%s\n", name_.c_str(), r.out.c_str(), r.err.c_str());
  }
  ~AgentNamespace() {
    if (started_) run_program("bash", {source_dir() + "/scripts/testsnmpd", "stop", dir_});
    if (made_) ip({"netns", "delete", name_});
  }
  AgentNamespace(const AgentNamespace&) = delete;
  AgentNamespace& operator=(const AgentNamespace&) = delete;
  bool ok() const { return started_; }
  // The arguments of ip(8) that run `program` inside the namespace.
  std::vector<std::string> inside(const std::string& program) const {
    return {"netns", "exec", name_, program};
  }

 private:
  static bool ip(const std::vector<std::string>& args) {
    const RunResult r = run_program("ip", args);
    if (!(r.exited && r.exit_code == 0)) fprintf(stderr, "ip: %s", r.err.c_str());
    return r.exited && r.exit_code == 0;
  }
  std::string dir_;
  std::string name_;
  bool made_ = false;
  bool started_ = false;
};

// A bare address means the default port: in the namespace, kelpdiscover walks
// "::1" and writes its lines with "::1" as the host; kelppoll of either engine
// polls those lines and "::1" and "[::1]" (SNMP_Port left at 161) beside them.
TEST(Ipv6Namespace, BareAddressOnTheDefaultPort) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
  ASSERT_EQ(load_services(), 0);
  TempDir dir;
  AgentNamespace ns(dir.file("agent"));
  ASSERT_TRUE(ns.ok());
  ASSERT_EQ(snmp_client_home(dir.file("home")), 0);
  const RunResult set = run_program("bash", {source_dir() + "/scripts/testsnmpd", "set",
                                             dir.file("agent"), kOidGauge, "gauge", "7"});
  ASSERT_TRUE(set.exited && set.exit_code == 0) << set.err;
  RunOptions opt;
  opt.env = snmp_client_env(dir.file("home"));
  opt.timeout_seconds = 60;

  // Discovery: the namespace's one interface, its loopback (ifIndex 1).
  ASSERT_EQ(run_sql("DELETE FROM `interface` WHERE `agent` = '::1'"), 0);
  const std::string dconf = dir.file("discover.conf");
  ASSERT_EQ(write_file(dconf, "DB_User kelpdiscover\nDB_Pass kelpdiscover\nSNMP_Ver 2\n"), 0);
  const std::string found = dir.file("found");
  ASSERT_EQ(write_file(found, ""), 0);
  std::vector<std::string> args = ns.inside(bin_dir() + "/kelpdiscover");
  args.insert(args.end(), {"-c", dconf, "-t", found, "::1"});
  const RunResult d = run_program("ip", args, opt);
  ASSERT_TRUE(d.exited && d.exit_code == 0) << d.out << d.err;
  EXPECT_EQ(sanitizer_report(d.out + d.err), "");
  const auto ids = query_rows("SELECT id FROM `interface` WHERE `agent` = '::1' AND if_index = 1");
  ASSERT_EQ(ids.size(), 1u);
  const std::string id = ids[0].at(0);
  const std::string in_oid = ".1.3.6.1.2.1.31.1.1.1.6.1";
  const std::string out_oid = ".1.3.6.1.2.1.31.1.1.1.10.1";
  EXPECT_EQ(target_lines(read_file(found)),
            (std::vector<std::string>{"::1 " + in_oid + " 64 public ifInOctets " + id,
                                      "::1 " + out_oid + " 64 public ifOutOctets " + id}));

  for (const EngineCase& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    const std::string data = std::string("v6ns_data_") + engine.name;
    const std::string status = std::string("v6ns_status_") + engine.name;
    fresh_tables(data, status);
    const std::string conf = dir.file("kelp.conf");
    const std::string state = dir.file(std::string("state_") + engine.name);
    ASSERT_EQ(write_file(conf, "Interval 2\nDB_User snmp\nDB_Pass snmp\nSNMP_Ver 2\nStatus_Table " +
                                   status + "\nState_File " + state + "\n" + engine.engine_line),
              0);
    const std::string targets = dir.file("targets");
    ASSERT_EQ(write_file(targets, read_file(found) + "::1 " + kOidGauge + " 0 public " + data +
                                      " 1\n[::1] " + kOidGauge + " 0 public " + data + " 2\n"),
              0);
    BackgroundRun poller(dir.path(), opt.env);
    std::vector<std::string> run = ns.inside(bin_dir() + "/kelppoll");
    run.insert(run.end(), {"-v", "-z", "-c", conf, "-t", targets});
    ASSERT_TRUE(poller.start("ip", run));
    ASSERT_TRUE(poller.wait_for("Poll round 3 complete.")) << poller.out() << poller.err();
    EXPECT_EQ(poller.stop(), 1);
    EXPECT_EQ(sanitizer_report(poller.out() + poller.err()), "");
    EXPECT_EQ(problem_lines(poller.out()), std::vector<std::string>{}) << poller.out();
    EXPECT_EQ(distinct_counters(data, 1), (std::set<std::string>{"7"}));
    EXPECT_EQ(distinct_counters(data, 2), (std::set<std::string>{"7"}));
    EXPECT_FALSE(stored_counters("ifInOctets", std::stoi(id)).empty());
    for (const auto& [oid, table] : {std::pair{in_oid, "ifInOctets"}, {out_oid, "ifOutOctets"}}) {
      EXPECT_NE(read_file(state).find("\n::1 " + oid + " " + table + " " + id + " 64 "),
                std::string::npos)
          << read_file(state);
    }
    EXPECT_EQ(status_rows(status), (std::map<std::string, std::string>{
                                       {"::1|||0", "answered"},
                                       {"::1|" + data + "|" + kOidGauge + "|1", "answered"},
                                       {"::1|ifInOctets|" + in_oid + "|" + id, "answered"},
                                       {"::1|ifOutOctets|" + out_oid + "|" + id, "answered"},
                                       {"[::1]|||0", "answered"},
                                       {"[::1]|" + data + "|" + kOidGauge + "|2", "answered"}}));
    run_sql("DROP TABLE IF EXISTS `" + status + "`");
  }
  run_sql("DELETE FROM `ifInOctets` WHERE id = " + id);
  run_sql("DELETE FROM `ifOutOctets` WHERE id = " + id);
  ASSERT_EQ(run_sql("DELETE FROM `interface` WHERE `agent` = '::1'"), 0);
  ASSERT_EQ(run_sql("DELETE FROM `agent` WHERE `agent` = '::1'"), 0);
}

}  // namespace
