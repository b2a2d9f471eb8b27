// Tests of kelpdiscover through the real executable, against recordings of
// real devices served by snmpsim (scripts/testsnmpsim) and the private MariaDB:
// the target list a run writes is polled by the real kelppoll without an
// error, a second run changes nothing, ids survive a renumbering, odd names,
// an agent that never answers, the file around the blocks, the poller's reload;
// and, against recordings the tests write (an snmpsimd of their own), walks
// that break half way, the ids given, letter case, hand edits and odd lists.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "poller_process.h"

namespace {

constexpr double kRunSeconds = 90;  // one kelpdiscover run, silent agents included
// The simulator is one Python process that every discovery test shares: on a busy
// machine an answer can take over a second, so its clients wait longer than the
// 1 s of the other tests' agents (a silent agent then costs 2 x 3 s).
constexpr const char* kSimulatorClientConf = "timeout 3\nretries 1\n";
constexpr int kIdFloor = 1500000000;

std::string hex_of(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The target lines (not comments) of `text` whose host field is `agent`.
std::vector<std::vector<std::string>> target_lines(const std::string& text,
                                                   const std::string& agent) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = fields_of(line);
    if (!f.empty() && f[0] == agent) out.push_back(f);
  }
  return out;
}

class DiscoverTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_EQ(load_snmpsim(), 0);
    ASSERT_FALSE(dir_.path().empty());
    home_ = dir_.file("home");
    ASSERT_EQ(snmp_client_home(home_), 0);
    ASSERT_EQ(write_file(home_ + "/.snmp/snmp.conf", kSimulatorClientConf), 0);
    conf_ = dir_.file("discover.conf");
    ASSERT_EQ(write_file(conf_, "Interval 300\nDB_User kelpdiscover\nDB_Pass kelpdiscover\n"), 0);
    targets_ = dir_.file("targets");
    // New ids are given above every id of the table: a row written by hand
    // up here keeps them clear of the fixed ids other tests insert and delete.
    ASSERT_EQ(run_sql("INSERT IGNORE INTO `interface` (`id`, `speed`, `description`) VALUES (" +
                      std::to_string(kIdFloor) + ", 0, 'discovery tests: ids from here on')"),
              0);
  }

  // "HOST:PORT" of a recorded device.
  static std::string agent(const std::string& host, const std::string& device) {
    return host + ":" + std::to_string(snmpsim_port(device));
  }

  // Removes the inventory rows of `agents` (each test has agents of its own).
  static void forget(const std::vector<std::string>& agents) {
    for (const std::string& a : agents) {
      ASSERT_EQ(run_sql("DELETE FROM `interface` WHERE `agent` = '" + a + "'"), 0);
    }
  }

  // Holds interface row `id` by its primary key (no gap lock holds up other
  // tests' rows): a client in a transaction of SELECT ... FOR UPDATE, then
  // SLEEP(seconds), by which each test finds its own locker. Returns the
  // locker's connection id (for unlock_row), "" when it did not start.
  std::string lock_row(const std::string& id, int seconds, pid_t* pid) {
    const std::string sleep = "SELECT SLEEP(" + std::to_string(seconds) + ")";
    const char* socket = getenv("MYSQL_UNIX_PORT");
    if (socket == nullptr) return "";
    *pid = spawn_program({"mariadb", "--no-defaults", std::string("--socket=") + socket, "-u",
                          "kelpdiscover", "-pkelpdiscover", "kelp", "-e",
                          "START TRANSACTION; SELECT id FROM interface WHERE id = " + id +
                              " FOR UPDATE; " + sleep + ";"},
                         {}, dir_.file("locker.out"), dir_.file("locker.out"));
    if (*pid <= 0) return "";
    std::string connection;
    wait_until(
        [&] {
          const auto rows = query_rows_as("kelpdiscover", "SELECT ID FROM information_schema.PROCESSLIST "
                                                          "WHERE INFO = '" + sleep + "'");
          if (!rows.empty()) connection = rows[0][0];
          return !rows.empty();
        },
        std::chrono::seconds(20));
    return connection;
  }

  // Ends the lock of lock_row.
  static void unlock_row(const std::string& connection, pid_t pid) {
    query_rows_as("kelpdiscover", "KILL " + connection);
    waitpid(pid, nullptr, 0);
  }

  // Whether a kelpdiscover run's UPDATE of row `id` of `agent` waits (within 30 s).
  static bool update_waits(const std::string& id, const std::string& agent) {
    return wait_until(
        [&] {
          return !query_rows_as("kelpdiscover", "SELECT ID FROM information_schema.PROCESSLIST "
                                                "WHERE INFO LIKE 'UPDATE interface %WHERE id = " +
                                                    id + " AND agent = X''" + hex_of(agent) + "''%'")
                      .empty();
        },
        std::chrono::seconds(30));
  }

  RunResult discover(std::vector<std::string> args, const std::string& home = "") {
    args.insert(args.begin(), {"-c", conf_, "-t", targets_});
    RunOptions opt;
    opt.env = snmp_client_env(home.empty() ? home_ : home);
    opt.timeout_seconds = kRunSeconds;
    return run_program(bin_dir() + "/kelpdiscover", args, opt);
  }

  // The agent's inventory: name (hex of if_name, else of if_descr) -> id.
  static std::map<std::string, int> ids_by_name(const std::string& agent) {
    std::map<std::string, int> out;
    for (const auto& row : query_rows("SELECT HEX(COALESCE(NULLIF(if_name, ''), if_descr)), id "
                                      "FROM interface WHERE agent = '" + agent + "'")) {
      out[row[0]] = std::stoi(row[1]);
    }
    return out;
  }

  static int id_of(const std::string& agent, const std::string& name) {
    const std::map<std::string, int> ids = ids_by_name(agent);
    auto it = ids.find(hex_of(name));
    return it == ids.end() ? -1 : it->second;
  }

  // Polls `targets` with the real kelppoll (zero differences stored too, so
  // the unchanging recordings give rows) for two rounds: every target must be
  // polled without an error.
  void poll_without_error(const std::string& targets, const std::string& home = "",
                          const std::string& more_conf = "") {
    const std::string conf = dir_.file("poll.conf");
    ASSERT_EQ(write_file(conf, "Interval 2\nDB_User snmp\nDB_Pass snmp\nThreads 5\n" + more_conf), 0);
    PollerProcess poller(dir_.path(), snmp_client_env(home.empty() ? home_ : home));
    ASSERT_TRUE(poller.start({"-v", "-z", "-c", conf, "-t", targets}));
    ASSERT_TRUE(poller.wait_for("Poll round 2 complete.", 1, std::chrono::seconds(60))) << poller.out() << poller.err();
    EXPECT_EQ(poller.stop(), 1);
    EXPECT_EQ(poller.out().find("*** "), std::string::npos) << poller.out();
    EXPECT_EQ(poller.err().find("Skipping malformed"), std::string::npos) << poller.err();
  }

  static int rows_of(const std::string& table, int id) {
    const auto rows = query_rows("SELECT COUNT(*) FROM `" + table + "` WHERE id = " +
                                 std::to_string(id));
    return rows.empty() ? -1 : std::stoi(rows[0][0]);
  }

  TempDir dir_;
  std::string home_;
  std::string conf_;
  std::string targets_;
};

// The recorded switch: 59 interfaces, 4 administratively down, Null0 and
// StackPort3 without 64-bit counters.
TEST_F(DiscoverTest, SwitchListIsPolledAndASecondRunChangesNothing) {
  const std::string sw = agent("127.0.0.1", "SWITCH");
  forget({sw});
  RunResult r = discover({sw});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("kelpdiscover:"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(sw + ": 59 interfaces, 55 polled; lines: 110 added"), std::string::npos)
      << r.out;
  const std::string first = read_file(targets_);
  const auto lines = target_lines(first, sw);
  ASSERT_EQ(lines.size(), 110u);
  std::map<std::string, std::vector<std::string>> by_oid;
  for (const auto& f : lines) {
    ASSERT_TRUE(f.size() == 6 || f.size() == 7) << f[1];
    EXPECT_EQ(f[3], "public");
    by_oid[f[1]] = f;
  }
  // 64-bit where the agent has ifHCInOctets, else 32-bit with a limit from the speed.
  EXPECT_EQ(by_oid.at(".1.3.6.1.2.1.31.1.1.1.6.11001")[2], "64");
  EXPECT_EQ(by_oid.at(".1.3.6.1.2.1.31.1.1.1.6.11001").size(), 6u);
  const auto& null0 = by_oid.at(".1.3.6.1.2.1.2.2.1.10.14501");  // ifHighSpeed 10000 Mbit/s
  EXPECT_EQ(null0[2], "32");
  ASSERT_EQ(null0.size(), 7u);
  EXPECT_EQ(null0[6], "750000000000");  // 10^10 bit/s x 300 s / 8 x 2
  EXPECT_EQ(by_oid.at(".1.3.6.1.2.1.2.2.1.16.5185").size(), 6u);  // speed 0: no limit
  EXPECT_EQ(by_oid.count(".1.3.6.1.2.1.31.1.1.1.6.11046"), 0u);   // administratively down

  const std::map<std::string, int> ids = ids_by_name(sw);
  EXPECT_EQ(ids.size(), 59u);
  EXPECT_EQ(by_oid.at(".1.3.6.1.2.1.31.1.1.1.6.11001")[5],
            std::to_string(id_of(sw, "Fa3/0/1")));
  const auto polled = query_rows("SELECT SUM(polled), COUNT(DISTINCT id) FROM interface WHERE agent = '" +
                                 sw + "'");
  EXPECT_EQ(polled.at(0), (std::vector<std::string>{"55", "59"}));
  const auto fa1 = query_rows("SELECT speed, description, if_index, if_type FROM interface WHERE id = " +
                              std::to_string(id_of(sw, "Fa3/0/1")));
  EXPECT_EQ(fa1.at(0), (std::vector<std::string>{"10000000", sw + " Fa3/0/1", "11001", "6"}));

  struct stat before;
  ASSERT_EQ(stat(targets_.c_str(), &before), 0);
  r = discover({sw});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(sw + ": 59 interfaces, 55 polled; lines: 0 added, 0 removed, 0 renumbered; "
                            "inventory: 0 added, 0 updated, 0 no longer polled"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(targets_ + ": unchanged"), std::string::npos);
  EXPECT_EQ(read_file(targets_), first);
  struct stat after;
  ASSERT_EQ(stat(targets_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not even replaced
  EXPECT_EQ(ids_by_name(sw), ids);

  poll_without_error(targets_);
  EXPECT_GT(rows_of("ifInOctets", id_of(sw, "Fa3/0/1")), 0);
  EXPECT_GT(rows_of("ifOutOctets", id_of(sw, "Nu0")), 0);
}

// The same switch after a renumbering (what its port shows to 127.0.0.2):
// ifIndex 11001-11104 moved down by 900, Fa3/0/12 gone, Fa3/0/49 new.
// The agent's system group is kept beside its interfaces, and a second run
// updates the same row.
TEST_F(DiscoverTest, AgentSystemGroupIsKept) {
  // 127.1: not the spelling of SwitchListIsPolledAndASecondRunChangesNothing,
  // whose rows this test's forget would remove while it runs.
  const std::string sw = agent("127.1", "SWITCH");
  forget({sw});
  ASSERT_EQ(run_sql("DELETE FROM agent WHERE agent = '" + sw + "'"), 0);
  for (int run = 0; run < 2; ++run) {
    RunResult r = discover({sw});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  const auto rows = query_rows("SELECT sys_name, LEFT(sys_descr, 57), sys_uptime > 0, seen IS NOT NULL "
                               "FROM agent WHERE agent = '" + sw + "'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Profiler3750",
                                               "Cisco IOS Software, C3750 Software "
                                               "(C3750-IPSERVICESK9-M)",
                                               "1", "1"}));
}

TEST_F(DiscoverTest, RenumberedSwitchKeepsIdsAndTheRowsOfThePortGone) {
  const std::string sw = agent("localhost", "SWITCH");
  forget({sw});
  ASSERT_EQ(discover({sw}).exit_code, 0);
  const std::map<std::string, int> ids = ids_by_name(sw);
  const int gone = id_of(sw, "Fa3/0/12");
  ASSERT_GT(gone, 0);
  ASSERT_EQ(run_sql("INSERT INTO ifInOctets VALUES (" + std::to_string(gone) +
                    ", NOW(), 12345)"), 0);
  const int rows_gone = rows_of("ifInOctets", gone);

  const std::string renumbered_home = dir_.file("renumbered-home");
  ASSERT_EQ(snmp_client_home(renumbered_home), 0);
  ASSERT_EQ(write_file(renumbered_home + "/.snmp/snmp.conf",
                       std::string(kSimulatorClientConf) + "clientaddr 127.0.0.2\n"), 0);
  const std::string before = read_file(targets_);
  RunResult r = discover({"-n", sw}, renumbered_home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // 49 polled ports moved (Fa3/0/1-48 but 12, 46, 47; Gi3/0/1-4), two lines each.
  EXPECT_NE(r.out.find(sw + ": 59 interfaces, 55 polled; lines: 2 added, 2 removed, 98 renumbered; "
                            "inventory: 1 added, 51 updated, 1 no longer polled"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  renumber: " + sw + " .1.3.6.1.2.1.31.1.1.1.6.11001 64 <community> ifInOctets " +
                       std::to_string(ids.at(hex_of("Fa3/0/1")))),
            std::string::npos);
  EXPECT_EQ(r.out.find("public"), std::string::npos);  // the community is never shown
  EXPECT_EQ(read_file(targets_), before);  // a dry run writes nothing

  r = discover({sw}, renumbered_home);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::map<std::string, int> now = ids_by_name(sw);
  EXPECT_EQ(now.size(), 60u);
  for (const auto& [name, id] : ids) EXPECT_EQ(now.at(name), id) << name;  // stable
  const int added = id_of(sw, "Fa3/0/49");
  EXPECT_GT(added, std::max_element(ids.begin(), ids.end(), [](auto& a, auto& b) {
                     return a.second < b.second;
                   })->second);
  const std::string text = read_file(targets_);
  std::set<std::string> listed_ids;
  for (const auto& f : target_lines(text, sw)) listed_ids.insert(f[5]);
  EXPECT_EQ(listed_ids.count(std::to_string(gone)), 0u);  // its lines are gone
  EXPECT_EQ(listed_ids.count(std::to_string(added)), 1u);
  EXPECT_NE(text.find(sw + " .1.3.6.1.2.1.31.1.1.1.6.10101 64 public ifInOctets " +
                      std::to_string(ids.at(hex_of("Fa3/0/1"))) + "\n"),
            std::string::npos);
  EXPECT_EQ(text.find(".11001 "), std::string::npos);
  EXPECT_EQ(rows_of("ifInOctets", gone), rows_gone);  // its rows are kept
  const auto row = query_rows("SELECT polled, if_index FROM interface WHERE id = " +
                              std::to_string(gone));
  EXPECT_EQ(row.at(0), (std::vector<std::string>{"0", "11012"}));

  poll_without_error(targets_, renumbered_home);
  EXPECT_GT(rows_of("ifInOctets", added), 0);
}

// Four agents in one run: Windows XP without ifXTable, the Linux host, the
// agent with odd names, and one that never answers.
TEST_F(DiscoverTest, AgentsOfEveryKindAndOneThatNeverAnswers) {
  const std::string xp = agent("127.0.0.1", "WINXP");
  const std::string linux_host = agent("127.0.0.1", "LINUX");
  const std::string odd = agent("127.0.0.1", "ODD");
  const std::string silent = agent("127.0.0.2", "LINUX");  // nothing listens there
  forget({xp, linux_host, odd, silent});
  const std::string silent_block = "# kelpdiscover begin " + silent + "\n# kept as it is\n" +
                                   "# kelpdiscover end " + silent + "\n";
  ASSERT_EQ(write_file(targets_, "# by hand\n" + silent_block), 0);

  RunResult r = discover({"-n", xp, silent, linux_host, odd});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(read_file(targets_), "# by hand\n" + silent_block);
  EXPECT_TRUE(ids_by_name(xp).empty());
  EXPECT_NE(r.out.find(xp + ": 3 interfaces, 3 polled; lines: 6 added"), std::string::npos) << r.out;

  r = discover({xp, silent, linux_host, odd});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(count_of(r.err, "kelpdiscover:"), 2u) << r.err;  // the failure and what to check
  EXPECT_NE(r.err.find("kelpdiscover: " + silent + ": no answer; its block and rows are left as they are\n"
                       "kelpdiscover: " + silent + ": check that an agent answers at 127.0.0.2 on UDP "
                       "port " + std::to_string(snmpsim_port("LINUX")) + " with SNMPv2c (SNMP_Ver of " +
                       conf_ + ") and the community \"public\" (the default: no -C given); waited 3 s x "
                       "2 tries (-T, -r, snmp.conf)\n"),
            std::string::npos)
      << r.err;
  const std::string text = read_file(targets_);
  EXPECT_EQ(text.find("# by hand\n" + silent_block), 0u);  // kept byte for byte

  // No ifXTable: 32-bit lines with the limits of their speeds (10, 54, 1 Mbit/s).
  const auto xp_lines = target_lines(text, xp);
  ASSERT_EQ(xp_lines.size(), 6u);
  std::set<std::string> limits;
  for (const auto& f : xp_lines) {
    EXPECT_EQ(f[2], "32");
    ASSERT_EQ(f.size(), 7u);
    limits.insert(f[6]);
  }
  EXPECT_EQ(limits, (std::set<std::string>{"750000000", "4050000000", "75000000"}));
  const auto xp_rows = query_rows("SELECT HEX(if_descr), if_name IS NULL, if_alias IS NULL, description "
                                  "FROM interface WHERE agent = '" + xp + "' AND if_index = 65539");
  ASSERT_EQ(xp_rows.size(), 1u);
  EXPECT_EQ(xp_rows[0][0], hex_of(std::string("Intel(R) PRO/Wireless 2200BG Network Connection\0", 48)));
  EXPECT_EQ(xp_rows[0][1], "1");
  EXPECT_EQ(xp_rows[0][3], xp + " Intel(R) PRO/Wireless 2200BG Network Connection?");

  // Odd names: the agent's bytes in the inventory, never raw in the file.
  const auto odd_rows = query_rows("SELECT if_index, HEX(if_name), HEX(if_alias), description, polled "
                                   "FROM interface WHERE agent = '" + odd + "' ORDER BY if_index");
  ASSERT_EQ(odd_rows.size(), 7u);
  EXPECT_EQ(odd_rows[0][1], hex_of("<b>\"eth0\"</b>\\"));
  EXPECT_EQ(odd_rows[0][2], hex_of(std::string("up\0link \xff\xfe \xc3\x28 <script>x</script>", 32)));
  EXPECT_EQ(odd_rows[5][1], hex_of(std::string(255, 'L')));  // cut to 255 bytes
  EXPECT_EQ(odd_rows[5][4], "0");  // administratively down
  for (const auto& row : odd_rows) {
    for (unsigned char c : row[3]) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << row[3];
  }
  EXPECT_NE(odd_rows[2][0], odd_rows[3][0]);  // "dup" twice: two interfaces
  EXPECT_EQ(query_rows("SELECT COUNT(DISTINCT id) FROM interface WHERE agent = '" + odd +
                       "' AND if_name = 'dup'").at(0).at(0), "2");
  size_t begins = 0;
  size_t ends = 0;
  for (const std::string& line : lines_of(text)) {
    begins += line.rfind("# kelpdiscover begin ", 0) == 0 ? 1 : 0;
    ends += line.rfind("# kelpdiscover end ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(begins, 4u);
  EXPECT_EQ(ends, 4u);  // the end marker in a name is no line of its own
  for (const std::string& line : lines_of(text)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = fields_of(line);
    EXPECT_TRUE(f.size() == 6 || f.size() == 7) << line;
    EXPECT_TRUE(f[0] == xp || f[0] == linux_host || f[0] == odd) << line;
  }
  EXPECT_EQ(target_lines(text, odd).size(), 12u);
  EXPECT_EQ(target_lines(text, linux_host).size(), 4u);

  // A second run with the silent agent left out changes nothing.
  r = discover({xp, linux_host, odd});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(targets_), text);
  poll_without_error(targets_);
}

// SNMPv1 has no Counter64: 32-bit lines with their limits, polled in v1. An
// agent without ifTable, and a command line that names no valid agent.
TEST_F(DiscoverTest, SnmpV1WalkAgentWithoutIfTableAndUsage) {
  const std::string odd = agent("localhost", "ODD");
  const std::string bare = agent("127.0.0.1", "NOIFTABLE");
  forget({odd, bare});
  ASSERT_EQ(write_file(conf_, "Interval 300\nDB_User kelpdiscover\nDB_Pass kelpdiscover\nSNMP_Ver 1\n"), 0);
  RunResult r = discover({odd, bare});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("kelpdiscover: " + bare + ": no ifTable; its block and rows are left as they are\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count_of(r.err, "kelpdiscover:"), 1u) << r.err;
  const std::string text = read_file(targets_);
  EXPECT_EQ(text.find(bare), std::string::npos);
  const auto lines = target_lines(text, odd);
  ASSERT_EQ(lines.size(), 12u) << text;
  for (const auto& f : lines) {
    EXPECT_EQ(f[2], "32");
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[6], "7500000000");  // 100 Mbit/s x 300 s / 8 x 2
  }
  EXPECT_TRUE(ids_by_name(bare).empty());
  poll_without_error(targets_, "", "SNMP_Ver 1\n");

  const struct {
    std::vector<std::string> args;
    const char* error;
  } usage[] = {
      {{"host name"}, "kelpdiscover: not an agent (HOST, HOST:PORT, [IPV6] or [IPV6]:PORT): host name\n"},
      {{"-C", "two words", odd}, "kelpdiscover: the community must be 1 to 63 printable characters"},
      {{}, "kelpdiscover: no agent given\n"},
  };
  for (const auto& c : usage) {
    r = discover(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.error;
    EXPECT_EQ(r.err.find(c.error), 0u) << r.err;
  }
  EXPECT_EQ(read_file(targets_), text);
}

TEST_F(DiscoverTest, OptionsChooseTheInterfaces) {
  const std::string sw = agent("127.0.0.1", "SWITCH");
  const struct {
    std::vector<std::string> options;
    int polled;
  } cases[] = {
      {{}, 55},
      {{"-a"}, 57},        // two of the four down have no counter at all
      {{"-X", "53"}, 51},  // no VLANs and stack ports (propVirtual)
      {{"-I", "6"}, 50},   // ethernetCsmacd only: no Null0
      {{"-i", "Fa*"}, 46},
      {{"-i", "Fa*", "-x", "Fa3/0/1?"}, 36},
      {{"-a", "-i", "Gi*", "-i", "Vl1"}, 5},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("-n");
    args.push_back(sw);
    const RunResult r = discover(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(": 59 interfaces, " + std::to_string(c.polled) + " polled;"),
              std::string::npos)
        << c.options.size() << r.out.substr(0, 200);
    EXPECT_EQ(count_of(r.out, "\n  add: "), static_cast<size_t>(2 * c.polled));
  }
  EXPECT_EQ(read_file(targets_), "");
}

TEST_F(DiscoverTest, FileAroundTheBlockModeAndOwnerKeptDamageRefused) {
  const std::string xp = agent("localhost", "WINXP");
  forget({xp});
  const std::string head = "# by hand\n127.0.0.1 .1.3.6.1.4.1.99999.1.0 32 public traffic 9000\n"
                           "# kelpdiscover begin other:1161\nother:1161 .1.3 64 public t 1\n"
                           "# kelpdiscover end other:1161\n";
  const std::string tail = "127.0.0.1 .1.3.6.1.4.1.99999.2.0 64 public traffic 9001";
  ASSERT_EQ(write_file(targets_, head + tail), 0);
  ASSERT_EQ(chmod(targets_.c_str(), 0604), 0);
  const bool root = geteuid() == 0;
  const passwd* nobody = getpwnam("nobody");
  if (root && nobody != nullptr) {
    ASSERT_EQ(chown(targets_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  struct stat before;
  ASSERT_EQ(stat(targets_.c_str(), &before), 0);

  RunResult r = discover({xp});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_file(targets_);
  ASSERT_EQ(text.find(head + "# kelpdiscover begin " + xp + "\n"), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - tail.size() - 1), "\n" + tail);  // still last, unterminated
  struct stat after;
  ASSERT_EQ(stat(targets_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced by rename
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);

  // A damaged block, a link: nothing written, the inventory untouched.
  ASSERT_EQ(run_sql("UPDATE interface SET description = 'marker' WHERE agent = '" + xp + "'"), 0);
  ASSERT_EQ(write_file(targets_, text + "\n# kelpdiscover begin x\n"), 0);
  r = discover({xp});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("the kelpdiscover block begun here is not closed; nothing written"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(targets_), text + "\n# kelpdiscover begin x\n");
  const std::string real = dir_.file("real-targets");
  ASSERT_EQ(rename(targets_.c_str(), real.c_str()), 0);
  ASSERT_EQ(symlink(real.c_str(), targets_.c_str()), 0);
  r = discover({xp});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("not a regular file (a symbolic link)"), std::string::npos) << r.err;
  EXPECT_EQ(query_rows("SELECT DISTINCT description FROM interface WHERE agent = '" + xp + "'"),
            (std::vector<std::vector<std::string>>{{"marker"}}));
}

TEST_F(DiscoverTest, PollerReloadsAfterAWriteOnly) {
  const std::string lx = agent("localhost", "LINUX");
  forget({lx});
  // The poller needs one target to start: a gauge of the private snmpd.
  ASSERT_EQ(write_file(targets_, "127.0.0.1:" + std::to_string(snmp_port()) +
                                     " .1.3.6.1.4.1.99999.3.0 0 public traffic 990101\n"),
            0);
  const std::string conf = dir_.file("poll.conf");
  ASSERT_EQ(write_file(conf, "Interval 1\nDB_User snmp\nDB_Pass snmp\n"), 0);
  const std::string pid_file = dir_.file("kelppoll.pid");
  PollerProcess poller(dir_.path(), snmp_client_env(home_));
  // In the foreground, so the test writes its PID file.
  ASSERT_TRUE(poller.start({"-v", "-c", conf, "-t", targets_}));
  ASSERT_TRUE(poller.wait_for("Reading KELP target list")) << poller.out() << poller.err();
  ASSERT_EQ(write_file(pid_file, std::to_string(poller.pid()) + "\n"), 0);

  RunResult r = discover({"-p", pid_file, lx});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(poller.wait_for("Reading KELP target list", 2)) << poller.out();
  EXPECT_TRUE(poller.wait_for("Successfully hashed [4] new targets")) << poller.out();
  // Nothing changed: no signal.
  r = discover({"-p", pid_file, lx});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  usleep(500000);
  EXPECT_EQ(count_of(poller.out(), "Reading KELP target list"), 2u);
  EXPECT_EQ(poller.stop(), 1);

  // A PID file naming another process: written, not signalled, status 4.
  pid_t other = fork();
  if (other == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(other, 0);
  ASSERT_EQ(write_file(pid_file, std::to_string(other) + "\n"), 0);
  ASSERT_EQ(write_file(targets_, "# changed\n"), 0);
  r = discover({"-p", pid_file, lx});
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_NE(r.err.find("is not a running kelppoll; the poller was not told"), std::string::npos)
      << r.err;
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);  // still running
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(target_lines(read_file(targets_), lx).size(), 4u);
}

// A recorded device of three interfaces for the recordings below: ifTable and
// ifXTable with 64-bit counters; interface 3 sends no ifDescr. `change` may
// alter each record ("OID|TAG|VALUE", in OID order) or add records after it.
std::string device_recording(const std::function<void(std::vector<std::string>*)>& change = {}) {
  std::vector<std::string> out = {"1.3.6.1.2.1.1.1.0|4|kelp test device",
                                  "1.3.6.1.2.1.1.3.0|67|100"};
  const struct {
    const char* column;
    const char* tag;
    const char* value;  // "%d": the ifIndex
  } columns[] = {
      {"1.3.6.1.2.1.2.2.1.1", "2", "%d"},       {"1.3.6.1.2.1.2.2.1.2", "4", "eth%d"},
      {"1.3.6.1.2.1.2.2.1.3", "2", "6"},        {"1.3.6.1.2.1.2.2.1.5", "66", "1000000000"},
      {"1.3.6.1.2.1.2.2.1.7", "2", "1"},        {"1.3.6.1.2.1.2.2.1.8", "2", "1"},
      {"1.3.6.1.2.1.2.2.1.10", "65", "1000"},   {"1.3.6.1.2.1.2.2.1.16", "65", "2000"},
      {"1.3.6.1.2.1.31.1.1.1.1", "4", "eth%d"}, {"1.3.6.1.2.1.31.1.1.1.6", "70", "5000"},
      {"1.3.6.1.2.1.31.1.1.1.10", "70", "6000"}, {"1.3.6.1.2.1.31.1.1.1.15", "66", "1000"},
      {"1.3.6.1.2.1.31.1.1.1.18", "4", "link %d"},
  };
  for (const auto& c : columns) {
    for (int i = 1; i <= 3; ++i) {
      if (i == 3 && std::string(c.column) == "1.3.6.1.2.1.2.2.1.2") continue;
      char value[64];
      snprintf(value, sizeof value, c.value, i);
      out.push_back(std::string(c.column) + "." + std::to_string(i) + "|" + c.tag + "|" + value);
    }
  }
  if (change) change(&out);
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

// The recording with the record of `oid` replaced by `record`, or (when
// `after`) `record` added after it.
std::string device_changed(const std::string& oid, const std::string& record, bool after) {
  return device_recording([&](std::vector<std::string>* lines) {
    for (size_t i = 0; i < lines->size(); ++i) {
      if ((*lines)[i].rfind(oid + "|", 0) != 0) continue;
      if (after) {
        lines->insert(lines->begin() + static_cast<long>(i) + 1, record);
      } else {
        (*lines)[i] = record;
      }
      return;
    }
  });
}

// An snmpsimd of a test's own, serving one device per UDP port of 127.0.0.1
// for community "public": to every client the device's recording, to the
// source address 127.0.0.2 its second recording when it has one. Stopped (by
// its pid) when the object goes.
class RecordedAgents {
 public:
  struct Device {
    std::string recording;
    std::string seen_from_127_0_0_2;  // "" for the same as everyone
  };

  RecordedAgents(const TempDir& dir, const std::vector<Device>& devices) : dir_(dir) {
    const std::string data = dir.file("agents-data");
    const std::string cache = dir.file("agents-cache");
    if (mkdir(data.c_str(), 0755) != 0 || mkdir((data + "/public").c_str(), 0755) != 0 ||
        mkdir(cache.c_str(), 0755) != 0 || chmod(dir.path().c_str(), 0755) != 0) {
      return;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
      const std::string base = data + "/public/1.3.6.1.6.1.1." + std::to_string(i);
      write_file(base + ".snmprec", devices[i].recording);
      if (!devices[i].seen_from_127_0_0_2.empty()) {
        mkdir(base.c_str(), 0755);
        write_file(base + "/127.0.0.2.snmprec", devices[i].seen_from_127_0_0_2);
      }
    }
    std::vector<std::string> argv = {"snmpsimd", "--v2c-arch", "--data-dir=" + data,
                                     "--cache-dir=" + cache,
                                     "--logging-method=file:" + dir.file("agents.log")};
    if (geteuid() == 0) {
      // snmpsimd refuses to run as root: nobody reads the data and writes the cache.
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || chown(cache.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
      argv.push_back("--process-user=nobody");
      argv.push_back("--process-group=" + std::string(getgrgid(nobody->pw_gid)->gr_name));
    }
    ports_ = free_udp_ports(devices.size());
    for (int port : ports_) argv.push_back("--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port));
    pid_ = spawn_program(argv, {}, dir.file("agents.out"), dir.file("agents.out"));
  }
  ~RecordedAgents() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                    std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  RecordedAgents(const RecordedAgents&) = delete;
  RecordedAgents& operator=(const RecordedAgents&) = delete;

  // Waits (bounded) until every port answers. False when one does not.
  bool ready() const {
    if (pid_ <= 0) return false;
    for (int port : ports_) {
      const bool up = wait_until(
          [&] {
            RunOptions opt;
            opt.env = {{"MIBS", ""}};
            opt.timeout_seconds = 5;
            return run_program("snmpget", {"-v2c", "-c", "public", "-t", "0.3", "-r", "0",
                                           "127.0.0.1:" + std::to_string(port),
                                           ".1.3.6.1.2.1.1.3.0"},
                               opt)
                       .exit_code == 0;
          },
          std::chrono::seconds(60));
      if (!up) return false;
    }
    return true;
  }
  std::string log() const { return read_file(dir_.file("agents.out")); }
  // "127.0.0.1:PORT" of device `i`.
  std::string agent(size_t i) const { return "127.0.0.1:" + std::to_string(ports_.at(i)); }

 private:
  // `n` UDP ports of 127.0.0.1 free now (bound together, so all different).
  static std::vector<int> free_udp_ports(size_t n) {
    std::vector<int> fds;
    std::vector<int> ports;
    for (size_t i = 0; i < n; ++i) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof sa;
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
          getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (fd >= 0) close(fd);
        continue;
      }
      fds.push_back(fd);
      ports.push_back(ntohs(sa.sin_port));
    }
    for (int fd : fds) close(fd);
    return ports;
  }

  const TempDir& dir_;
  std::vector<int> ports_;
  pid_t pid_ = -1;
};

// Every column of the agent's inventory rows, in id order.
std::vector<std::vector<std::string>> inventory_of(const std::string& agent) {
  return query_rows("SELECT id, agent, speed, description, if_index, HEX(if_name), HEX(if_descr), "
                    "HEX(if_alias), if_type, polled, first_seen, last_seen FROM interface "
                    "WHERE agent = '" + agent + "' ORDER BY id");
}

// ifAdminStatus goes into the inventory: up, down, testing as the agent sent
// them (the down one not polled without -a); a second run rewrites them and
// counts no update.
TEST_F(DiscoverTest, AdminStatusIsKeptInTheInventory) {
  const std::string device = device_recording([](std::vector<std::string>* lines) {
    for (std::string& line : *lines) {
      if (line.rfind("1.3.6.1.2.1.2.2.1.7.2|", 0) == 0) line = "1.3.6.1.2.1.2.2.1.7.2|2|2";
      if (line.rfind("1.3.6.1.2.1.2.2.1.7.3|", 0) == 0) line = "1.3.6.1.2.1.2.2.1.7.3|2|3";
    }
  });
  RecordedAgents agents(dir_, {{device, ""}});
  ASSERT_TRUE(agents.ready()) << agents.log();
  const std::string name = agents.agent(0);
  forget({name});
  ASSERT_EQ(write_file(targets_, ""), 0);
  const std::string admin = "SELECT if_index, if_admin_status, polled FROM interface WHERE agent = '" +
                            name + "' ORDER BY if_index";
  const std::vector<std::vector<std::string>> want = {{"1", "1", "1"}, {"2", "2", "0"}, {"3", "3", "1"}};
  for (int run = 0; run < 2; ++run) {
    RunResult r = discover({name});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(query_rows(admin), want) << "run " << run;
    if (run == 1) {
      EXPECT_NE(r.out.find(name + ": 3 interfaces, 2 polled; lines: 0 added, 0 removed, 0 renumbered; "
                                  "inventory: 0 added, 0 updated"),
                std::string::npos)
          << r.out;
    }
  }
  // A row written by hand back to unknown is filled again by the next run.
  ASSERT_EQ(run_sql("UPDATE interface SET if_admin_status = NULL WHERE agent = '" + name + "'"), 0);
  ASSERT_EQ(discover({name}).exit_code, 0);
  EXPECT_EQ(query_rows(admin), want);
}

// A walk that breaks half way (the agent going back and looping, a
// noSuchInstance, an OID over 32 sub-identifiers, in SNMPv1 a genErr inside
// ifXTable) fails its agent: exit 1, a message naming agent, column and what
// was wrong, its block and rows exactly as they were; the other agents are
// written. The complete walk before: interface 3 without ifDescr has if_descr NULL.
TEST_F(DiscoverTest, BrokenWalksLeaveTheAgentAsItWas) {
  const std::string good = device_recording();
  const struct {
    const char* what;
    std::string broken;
    int version;
    const char* message;  // after "kelpdiscover: AGENT: "
  } cases[] = {
      {"goes back and loops", device_changed("1.3.6.1.2.1.31.1.1.1.6.1", "1.3.6.1.2.1.1.1.1|4|x", true),
       2, "ifHCInOctets (.1.3.6.1.2.1.31.1.1.1.6): the agent went back: .1.3.6.1.2.1.1.1.1 answered "
          "for the OID after .1.3.6.1.2.1.31.1.1.1.6.1; its block and rows are left as they are\n"},
      {"noSuchInstance", device_changed("1.3.6.1.2.1.31.1.1.1.6.2", "1.3.6.1.2.1.31.1.1.1.6.2|129|", false),
       2, "ifHCInOctets (.1.3.6.1.2.1.31.1.1.1.6): noSuchInstance at .1.3.6.1.2.1.31.1.1.1.6.2 in a walk;"},
      {"33 sub-identifiers",
       device_changed("1.3.6.1.2.1.2.2.1.2.2",
                      "1.3.6.1.2.1.2.2.1.2.2.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1|4|x", true),
       2, "ifDescr (.1.3.6.1.2.1.2.2.1.2): an OID of 33 sub-identifiers (at most 32) after "
          ".1.3.6.1.2.1.2.2.1.2.2;"},
      // SNMPv1 has no Counter64: the agent answers the GETNEXT that meets one with genErr.
      {"v1 genErr inside ifXTable",
       device_changed("1.3.6.1.2.1.31.1.1.1.1.2", "1.3.6.1.2.1.31.1.1.1.1.2|70|7", false), 1,
       "ifName (.1.3.6.1.2.1.31.1.1.1.1): the agent answered with an error: (genError) A general "
       "failure occured after 1 rows;"},
  };
  std::vector<RecordedAgents::Device> devices = {{good, ""}};  // 0: good from everywhere
  for (const auto& c : cases) devices.push_back({good, c.broken});
  RecordedAgents agents(dir_, devices);
  ASSERT_TRUE(agents.ready()) << agents.log();
  const std::string broken_home = dir_.file("broken-home");
  ASSERT_EQ(snmp_client_home(broken_home), 0);
  ASSERT_EQ(write_file(broken_home + "/.snmp/snmp.conf",
                       std::string(kSimulatorClientConf) + "clientaddr 127.0.0.2\n"), 0);

  for (int version : {2, 1}) {
    ASSERT_EQ(write_file(conf_, "Interval 300\nDB_User kelpdiscover\nDB_Pass kelpdiscover\n"
                                "SNMP_Ver " + std::to_string(version) + "\n"), 0);
    std::vector<std::string> names = {agents.agent(0)};
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (cases[i].version == version) names.push_back(agents.agent(i + 1));
    }
    forget(names);
    ASSERT_EQ(write_file(targets_, ""), 0);
    RunResult r = discover(names);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string text = read_file(targets_);
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    for (const std::string& name : names) {
      rows[name] = inventory_of(name);
      ASSERT_EQ(rows[name].size(), 3u) << name;
      EXPECT_EQ(target_lines(text, name).size(), 6u) << text;
      EXPECT_EQ(rows[name][2][6], "NULL");  // no ifDescr sent
      EXPECT_EQ(rows[name][1][6], hex_of("eth2"));
    }
    sleep(1);  // a row written again would show a later last_seen

    r = discover(names, broken_home);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (cases[i].version != version) continue;
      const std::string name = agents.agent(i + 1);
      EXPECT_NE(r.err.find("kelpdiscover: " + name + ": " + cases[i].message), std::string::npos)
          << cases[i].what << "\n" << r.err;
      EXPECT_EQ(r.out.find(name), std::string::npos) << cases[i].what << r.out;
      EXPECT_EQ(inventory_of(name), rows[name]) << cases[i].what;
    }
    EXPECT_NE(r.out.find(agents.agent(0) + ": 3 interfaces, 3 polled; lines: 0 added"),
              std::string::npos) << r.out;
    EXPECT_EQ(read_file(targets_), text);
  }
}

// New ids: above every id of a line of the list, hand-written ones too, and
// never past 2147483647 (refused, nothing written, no report).
TEST_F(DiscoverTest, NewIdsAvoidListedIdsAndStopAtTheLargestInt) {
  // Each test has agents of its own: 127.0.1 is 127.0.0.1 in another spelling.
  const std::string lx = agent("127.0.1", "WINXP");
  forget({lx});
  const std::string hand_id = std::to_string(kIdFloor + 500000000);
  const std::string hand = "127.0.0.1 .1.3.6.1.4.1.99999.1.0 32 public ifInOctets " + hand_id + "\n";
  ASSERT_EQ(write_file(targets_, hand), 0);
  RunResult r = discover({lx});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::set<int> ids;
  for (const auto& [name, id] : ids_by_name(lx)) ids.insert(id);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_GT(*ids.begin(), std::stoi(hand_id));  // not the hand-written line's id
  forget({lx});

  const std::string last = "127.0.0.1 .1.3.6.1.4.1.99999.1.0 32 public ifInOctets 2147483646\n";
  ASSERT_EQ(write_file(targets_, last), 0);
  r = discover({lx});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("kelpdiscover: no interface ids left: 3 new interfaces need ids from "
                       "2147483647 on (above every id in use) and ids end at 2147483647; "
                       "nothing written\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(targets_), last);
  EXPECT_TRUE(ids_by_name(lx).empty());
}

// Agent names that differ only in letter case are one agent: one block (under
// the name first written), one set of rows, no line changed.
TEST_F(DiscoverTest, AgentNamesDifferingInCaseAreOneAgent) {
  const std::string upper = agent("0X7F.0.0.1", "LINUX");  // 127.0.0.1 in hexadecimal
  const std::string lower = agent("0x7f.0.0.1", "LINUX");
  forget({upper});
  RunResult r = discover({upper});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string text = read_file(targets_);
  const std::map<std::string, int> ids = ids_by_name(upper);
  r = discover({lower, upper});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(upper + ": 2 interfaces, 2 polled; lines: 0 added, 0 removed, 0 renumbered; "
                               "inventory: 0 added"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(count_of(r.out, "interfaces,"), 1u) << r.out;
  EXPECT_EQ(read_file(targets_), text);
  EXPECT_EQ(ids_by_name(lower), ids);
  EXPECT_EQ(query_rows("SELECT COUNT(*) FROM interface WHERE agent = '" + upper + "'").at(0).at(0),
            std::to_string(ids.size()));
}

// A line added by hand while kelpdiscover writes the inventory (its UPDATE
// held by a row lock the test takes) is kept: the list is read and written again.
TEST_F(DiscoverTest, HandEditDuringARunIsKept) {
  const std::string lx = agent("127.1", "LINUX");
  forget({lx});
  ASSERT_EQ(discover({lx}).exit_code, 0);
  ASSERT_EQ(write_file(targets_, "# the block to be written again\n"), 0);
  const std::string locked = std::to_string(ids_by_name(lx).begin()->second);
  pid_t locker = 0;
  const std::string locker_id = lock_row(locked, 60, &locker);
  ASSERT_NE(locker_id, "") << read_file(dir_.file("locker.out"));

  BackgroundRun run(dir_.path(), snmp_client_env(home_));
  ASSERT_TRUE(run.start(bin_dir() + "/kelpdiscover", {"-v", "-c", conf_, "-t", targets_, lx}));
  const bool waiting = update_waits(locked, lx);
  const std::string hand = "127.0.0.1 .1.3.6.1.4.1.99999.1.0 32 public traffic 990202\n";
  ASSERT_EQ(write_file(targets_, read_file(targets_) + hand), 0);  // as an editor saves
  unlock_row(locker_id, locker);
  ASSERT_TRUE(waiting) << run.out() << run.err();
  EXPECT_EQ(run.wait_end(std::chrono::seconds(60)), 0) << run.out() << run.err();
  EXPECT_NE((run.out() + run.err()).find("changed while kelpdiscover ran; reading it again"),
            std::string::npos)
      << run.out() << run.err();
  const std::string text = read_file(targets_);
  EXPECT_NE(text.find(hand), std::string::npos) << text;
  EXPECT_EQ(target_lines(text, lx).size(), 4u);
}

// A new interface's id taken while the run waits (a row inserted by hand,
// which takes no lock of kelpdiscover's): nothing is written with it, the run
// plans again above it, and the hand row stays as it was.
TEST_F(DiscoverTest, IdTakenDuringARunIsPlannedAgain) {
  const std::string lx = agent("127.0.0.01", "LINUX");  // a name no other test's agent has
  forget({lx});
  ASSERT_EQ(discover({lx}).exit_code, 0);
  const size_t lines_before = target_lines(read_file(targets_), lx).size();
  const std::string of_agent = " FROM interface WHERE agent = X'" + hex_of(lx) + "' ORDER BY if_index";
  const auto rows = query_rows_as("kelpdiscover", "SELECT id" + of_agent);
  ASSERT_GE(rows.size(), 2u);
  // The last interface is forgotten (a new id next run), the first one's row
  // locked: the run's UPDATE of it waits before the INSERT of the new id.
  ASSERT_EQ(run_sql("DELETE FROM interface WHERE id = " + rows.back()[0]), 0);
  pid_t locker = 0;
  const std::string locker_id = lock_row(rows.front()[0], 59, &locker);
  ASSERT_NE(locker_id, "") << read_file(dir_.file("locker.out"));
  BackgroundRun run(dir_.path(), snmp_client_env(home_));
  ASSERT_TRUE(run.start(bin_dir() + "/kelpdiscover", {"-v", "-c", conf_, "-t", targets_, lx}));
  const bool waiting = update_waits(rows.front()[0], lx);
  // The id the run planned: above every id in use in the inventory and the list.
  long long planned = std::stoll(query_rows_as("kelpdiscover", "SELECT MAX(id) FROM interface").at(0).at(0));
  for (const std::string& line : lines_of(read_file(targets_))) {
    const size_t space = line.find_last_of(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    planned = std::max(planned, std::stoll(line.substr(space + 1)));
  }
  const std::string hand = std::to_string(planned + 1);
  ASSERT_EQ(run_sql("INSERT INTO interface (id, speed, description) VALUES (" + hand +
                    ", 0, 'by hand')"),
            0);
  unlock_row(locker_id, locker);
  ASSERT_TRUE(waiting) << run.out() << run.err();
  const int status = run.wait_end(std::chrono::seconds(60));
  run_sql("DELETE FROM interface WHERE id = " + hand);
  EXPECT_EQ(status, 0) << run.out() << run.err();
  EXPECT_NE((run.out() + run.err()).find("an interface id was taken meanwhile; planning again"),
            std::string::npos)
      << run.out() << run.err();
  const auto after = query_rows_as("kelpdiscover", "SELECT id" + of_agent);
  ASSERT_EQ(after.size(), rows.size());
  EXPECT_GT(std::stoll(after.back()[0]), std::stoll(hand));
  EXPECT_EQ(target_lines(read_file(targets_), lx).size(), lines_before);
}

// A list with CR LF line ends is recognised (no second block); a list the
// poller would refuse (over 64 MiB) is never written, and nothing is reported.
TEST_F(DiscoverTest, CrLfListsAndListsTooLongForThePoller) {
  const std::string lx = agent("127.1", "WINXP");
  forget({lx});
  ASSERT_EQ(discover({lx}).exit_code, 0);
  std::string crlf;
  for (const std::string& line : lines_of("# by hand\n" + read_file(targets_))) crlf += line + "\r\n";
  ASSERT_EQ(write_file(targets_, crlf), 0);
  RunResult r = discover({lx});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(lx + ": 3 interfaces, 3 polled; lines: 0 added, 0 removed"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(targets_ + ": unchanged"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(targets_), crlf);

  const std::string lx2 = agent("127.0.1", "LINUX");
  forget({lx2});
  const std::string big = "# " + std::string((64u << 20) - 400, 'x') + "\n";
  ASSERT_EQ(write_file(targets_, big), 0);
  r = discover({lx2});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.err.find(targets_ + ": the new list would be "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" bytes, more than kelppoll reads (67108864); nothing written\n"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(targets_).size(), big.size());
  EXPECT_TRUE(ids_by_name(lx2).empty());
}

// Agents are walked at once (-j, 16 by default) with the timeout and retries of
// -T and -r over snmp.conf's (3 s, 1 retry here): six silent agents take one
// timeout of 1 s, not 6 x 6 s.
TEST_F(DiscoverTest, SilentAgentsAreWalkedAtOnceWithTheTimeoutGiven) {
  std::vector<std::string> silent;
  for (const char* device : {"SWITCH", "LINUX", "WINXP", "ODD", "NOIFTABLE"}) {
    silent.push_back(agent("127.0.0.3", device));  // nothing listens there
  }
  silent.push_back(agent("127.0.0.4", "ODD"));
  std::vector<std::string> args = {"-T", "1", "-r", "0"};
  args.insert(args.end(), silent.begin(), silent.end());
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = discover(args);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_LT(seconds, 4.0) << r.err;  // one after another: 6 s even with -T 1 -r 0
  for (const std::string& a : silent) {
    EXPECT_NE(r.err.find("kelpdiscover: " + a + ": no answer;"), std::string::npos) << r.err;
  }
  EXPECT_EQ(count_of(r.err, "; waited 1 s x 1 try (-T, -r, snmp.conf)\n"), silent.size()) << r.err;
  EXPECT_EQ(read_file(targets_), "");
}

// On a terminal (here the one `script` makes) a progress line counts the
// agents walked and the interfaces found; without one there is none (the
// other tests count every line of standard error).
TEST_F(DiscoverTest, ProgressOnATerminal) {
  const std::string odd = agent("2130706433", "ODD");  // 127.0.0.1 as one number
  const std::string silent = agent("127.0.0.4", "LINUX");
  RunOptions opt;
  opt.env = snmp_client_env(home_);
  opt.timeout_seconds = kRunSeconds;
  const std::string command = bin_dir() + "/kelpdiscover -T 1 -r 0 -n -c '" + conf_ + "' -t '" +
                              targets_ + "' " + odd + " " + silent;
  const RunResult r = run_program("script", {"-q", "-e", "-c", command, "/dev/null"}, opt);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\rkelpdiscover: 2 of 2 agents walked, 7 interfaces found\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(odd + ": 7 interfaces"), std::string::npos) << r.out;
}

// With the installed unit the poller runs in the foreground under systemd and
// writes no PID file: -s UNIT reloads it with "systemctl reload UNIT" (the
// unit's reload sends SIGHUP). systemd does not run in the test machine, so a
// systemctl of the test's own stands in for it and does what the unit's
// reload does; a failed reload is exit status 4.
TEST_F(DiscoverTest, PollerOfASystemdUnitIsReloaded) {
  const std::string lx = agent("2130706433", "LINUX");
  forget({lx});
  ASSERT_EQ(write_file(targets_, "127.0.0.1:" + std::to_string(snmp_port()) +
                                     " .1.3.6.1.4.1.99999.3.0 0 public traffic 990103\n"),
            0);
  const std::string conf = dir_.file("poll.conf");
  ASSERT_EQ(write_file(conf, "Interval 1\nDB_User snmp\nDB_Pass snmp\n"), 0);
  PollerProcess poller(dir_.path(), snmp_client_env(home_));
  ASSERT_TRUE(poller.start({"-v", "-c", conf, "-t", targets_}));
  ASSERT_TRUE(poller.wait_for("Reading KELP target list")) << poller.out() << poller.err();

  const std::string bin = dir_.file("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string log = dir_.file("systemctl.log");
  ASSERT_EQ(write_file(bin + "/systemctl",
                       "#!/bin/sh\necho \"$*\" >> '" + log + "'\n"
                       "[ \"$*\" = 'reload -- kelppoll.service' ] && exec kill -HUP " +
                           std::to_string(poller.pid()) + "\nexit 5\n"),
            0);
  ASSERT_EQ(chmod((bin + "/systemctl").c_str(), 0755), 0);
  std::map<std::string, std::string> env = snmp_client_env(home_);
  env["PATH"] = bin + ":" + getenv("PATH");
  RunOptions opt;
  opt.env = env;
  opt.timeout_seconds = kRunSeconds;
  RunResult r = run_program(bin_dir() + "/kelpdiscover",
                            {"-c", conf_, "-t", targets_, "-s", "kelppoll.service", lx}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(poller.wait_for("Reading KELP target list", 2)) << poller.out();
  EXPECT_TRUE(poller.wait_for("Successfully hashed [4] new targets")) << poller.out();
  EXPECT_EQ(read_file(log), "reload -- kelppoll.service\n");

  ASSERT_EQ(write_file(targets_, "# changed\n"), 0);
  r = run_program(bin_dir() + "/kelpdiscover",
                  {"-c", conf_, "-t", targets_, "-s", "other.service", lx}, opt);
  EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("kelpdiscover: unit other.service: systemctl reload other.service ended "
                       "with status 5; the poller was not told\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(target_lines(read_file(targets_), lx).size(), 4u);  // written all the same
  EXPECT_EQ(poller.stop(), 1);
}

// -h answers with the usage text and exit 0; the usage names every option the
// manual names.
TEST_F(DiscoverTest, HelpNamesEveryOptionOfTheManual) {
  const RunResult r = run_program(bin_dir() + "/kelpdiscover", {"-h"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  std::set<char> manual;
  for (const std::string& line : lines_of(read_file(source_dir() + "/man/kelpdiscover.8"))) {
    for (const char* mark : {".B \\-", ".BI \\-", ".BI \\-\\-"}) {
      if (line.rfind(mark, 0) == 0 && line.size() > strlen(mark)) manual.insert(line[strlen(mark)]);
    }
  }
  EXPECT_GE(manual.size(), 16u);
  for (char option : manual) {
    EXPECT_NE(r.out.find(std::string("\n  -") + option + " "), std::string::npos)
        << "-" << option << " is not in the usage:\n" << r.out;
  }
}

}  // namespace
