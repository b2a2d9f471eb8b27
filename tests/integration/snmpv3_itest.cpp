// End-to-end tests of SNMPv3 profiles against the private snmpd's v3 users:
// each security level polled by both engines, a wrong key, a wrong privacy key
// and an unknown user told once per agent and round, an agent restarted mid-run, kelpdiscover
// writing v3:NAME lines, and no passphrase in any output or line.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kAuthPass = "kelp-auth-pass";
constexpr const char* kPrivPass = "kelp-priv-pass";
constexpr const char* kWrongPass = "not-the-right-pass";

// The profiles of the test agent's users (scripts/testsnmpd), and bad ones.
const char* const kProfiles =
    "# profiles of the test agent\n"
    "noauth user=kelpnoauth level=noAuthNoPriv\n"
    "auth user=kelpauth level=authNoPriv auth=SHA-256 authpass=kelp-auth-pass\n"
    "priv user=kelppriv level=authPriv auth=SHA-512 authpass=kelp-auth-pass priv=AES-128 "
    "privpass=kelp-priv-pass\n"
    "priv256 user=kelppriv256 level=authPriv auth=SHA-1 authpass=kelp-auth-pass priv=AES-256 "
    "privpass=kelp-priv-pass\n"
    "des user=kelpdes level=authPriv auth=MD5 authpass=kelp-auth-pass priv=DES "
    "privpass=kelp-priv-pass\n"
    "wrongkey user=kelpwrong level=authNoPriv auth=SHA-256 authpass=not-the-right-pass\n"
    "nouser user=kelpnobody level=noAuthNoPriv\n"
    "wrongpriv user=kelpwrongpriv level=authPriv auth=SHA-256 authpass=kelp-auth-pass priv=AES-128 "
    "privpass=not-the-right-pass\n";

const char* const kGood[] = {"noauth", "auth", "priv", "priv256", "des"};
const char* const kBad[] = {"wrongkey", "nouser"};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// kelppoll in the background, its output in one log; killed when the object goes.
class Poller {
 public:
  explicit Poller(std::string log) : log_(std::move(log)) {}
  ~Poller() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool start(const std::vector<std::string>& options, const std::map<std::string, std::string>& env) {
    if (write_file(log_, "") != 0) return false;
    std::vector<std::string> argv{bin_dir() + "/kelppoll"};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = spawn_program(argv, env, log_, log_);
    return pid_ > 0;
  }
  std::string log() const { return read_file(log_); }
  bool wait_round(int n, std::chrono::milliseconds limit = 30s) const {
    const std::string line = "Poll round " + std::to_string(n) + " complete.";
    return wait_until([&] { return log().find(line) != std::string::npos; }, limit);
  }
  void stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 15s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    EXPECT_EQ(sanitizer_report(log()), "") << log();
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

class Snmpv3Test : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    // The agent's value helper may be slow under the whole suite's load: room
    // for a late answer (a refusal is answered at once, so no test waits longer).
    ASSERT_EQ(snmp_client_home(dir_.file("home"), 2, 2), 0);
    env_ = snmp_client_env(dir_.file("home"));
    profiles_ = dir_.file("kelp.profiles");
    ASSERT_EQ(write_file(profiles_, kProfiles), 0);
    ASSERT_EQ(chmod(profiles_.c_str(), 0600), 0);
  }
  std::string write_config(int port, const std::string& engine) {
    const std::string path = dir_.file("kelp.conf");
    EXPECT_EQ(write_file(path, "Interval 2\nDB_Host localhost\nDB_User snmp\nDB_Pass snmp\n"
                               "SNMP_Ver 2\nSNMP_Port " + std::to_string(port) +
                                   "\nThreads 3\nSNMP_Profiles kelp.profiles\n" +
                                   (engine == "async" ? "Engine async\n" : "")),
              0);
    return path;
  }
  static void fresh_table(const std::string& table) {
    ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `" + table + "`"), 0);
    ASSERT_EQ(run_sql("CREATE TABLE `" + table +
                      "` (`id` INT NOT NULL, `dtime` DATETIME NOT NULL, "
                      "`counter` BIGINT UNSIGNED NOT NULL)"),
              0);
  }
  static Lines counters(const std::string& table, int id) {
    Lines out;
    for (const auto& row : query_rows("SELECT `counter` FROM `" + table + "` WHERE `id`=" +
                                      std::to_string(id) + " ORDER BY `dtime`, `counter`")) {
      out.push_back(row.at(0));
    }
    return out;
  }
  static void no_secret(const std::string& text) {
    for (const char* secret : {kAuthPass, kPrivPass, kWrongPass}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " shown in:\n" << text;
    }
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::string profiles_;
};

// Every level and protocol pair of the agent's users gives rows; a wrong key
// and an unknown user give one line per agent and round and no row; a line
// naming no profile of the file is skipped as malformed.
TEST_P(Snmpv3Test, EachLevelPolledAndRefusalsToldOncePerRound) {
  const std::string engine = GetParam();
  const std::string table = "v3_levels_" + engine;
  fresh_table(table);
  const std::string base = ".1.3.6.1.4.1.99999.43." + std::string(engine == "async" ? "1" : "2");
  std::string list;
  int id = 0;
  auto add = [&](const std::string& profile) {
    const int n = id / 3 + 1;  // the agent's targets are host and OID: one OID a line
    for (int k = 1; k <= 3; ++k) {
      const std::string oid = base + "." + std::to_string(n) + "." + std::to_string(k) + ".0";
      EXPECT_EQ(set_snmp_value(oid, "gauge", std::to_string(50 + k)), 0);
      list += "127.0.0.1 " + oid + " 0 v3:" + profile + " " + table + " " +
              std::to_string(++id) + "\n";
    }
  };
  for (const char* p : kGood) add(p);
  for (const char* p : kBad) add(p);
  list += "127.0.0.1 " + base + ".1.0 0 v3:unknown " + table + " 99\n";
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(write_file(targets, list), 0);

  Poller poller(dir_.file("poller.log"));
  ASSERT_TRUE(poller.start({"-m", "-vvv", "-c", write_config(snmp_port(), engine), "-t", targets},
                           env_));
  ASSERT_TRUE(poller.wait_round(2)) << poller.log();
  poller.stop();
  const std::string log = poller.log();

  id = 0;
  for (const char* p : kGood) {
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(counters(table, ++id), Lines{std::to_string(50 + k)}) << p << "\n" << log;
    }
  }
  for (int n = id + 1; n <= id + 6; ++n) EXPECT_EQ(counters(table, n), Lines{}) << n;
  EXPECT_EQ(counters(table, 99), Lines{});
  const std::string to_round2 = log.substr(0, log.find("Poll round 2 complete."));
  const std::string peer = "127.0.0.1:" + std::to_string(snmp_port());
  for (const char* p : kBad) {
    const std::string told = "*** SNMPv3 refused: (" + peer + " v3:" + p + ") ";
    EXPECT_EQ(count_of(to_round2, told), 2u) << p << "\n" << log;
  }
  // Both engines name the agent's report.
  EXPECT_NE(log.find("*** SNMPv3 refused: (" + peer + " v3:wrongkey) Authentication failure"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("*** SNMPv3 refused: (" + peer + " v3:nouser) Unknown user name"),
            std::string::npos)
      << log;
  EXPECT_EQ(count_of(log, "Skipping malformed target at " + targets + " line " +
                              std::to_string(id + 7)),
            1u)
      << log;
  no_secret(log);
}

// An agent restarted between rounds (same engine ID, engineBoots one higher,
// engineTime from 0) is polled on: the library resynchronises its clock.
TEST_P(Snmpv3Test, AgentRestartedMidRunIsPolledOn) {
  const std::string engine = GetParam();
  const std::string table = "v3_restart_" + engine;
  fresh_table(table);
  const std::string agent = dir_.file("agent");
  const std::string testsnmpd = source_dir() + "/scripts/testsnmpd";
  RunResult started = run_program("bash", {testsnmpd, "start", agent});
  ASSERT_TRUE(started.exited && started.exit_code == 0) << started.err;
  struct Stop {
    std::string script, dir;
    ~Stop() { run_program("bash", {script, "stop", dir}); }
  } stop{testsnmpd, agent};
  const std::string env_text = read_file(agent + "/snmpd.env");
  const int port = std::stoi(env_text.substr(env_text.find('=') + 1));
  auto set_gauge = [&](const std::string& value) {
    const RunResult r =
        run_program("bash", {testsnmpd, "set", agent, ".1.3.6.1.4.1.99999.3.0", "gauge", value});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  };
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(write_file(targets, "127.0.0.1 .1.3.6.1.4.1.99999.3.0 0 v3:priv " + table + " 1\n" +
                                    "127.0.0.1 .1.3.6.1.4.1.99999.3.0 0 v3:auth " + table +
                                    " 2\n"),
            0);
  Poller poller(dir_.file("poller.log"));
  ASSERT_TRUE(poller.start({"-m", "-v", "-c", write_config(port, engine), "-t", targets}, env_));
  ASSERT_TRUE(poller.wait_round(1)) << poller.log();
  const RunResult again = run_program("bash", {testsnmpd, "restart", agent});
  ASSERT_TRUE(again.exited && again.exit_code == 0) << again.err;
  EXPECT_NE(read_file(agent + "/persist/snmpd.conf").find("engineBoots 2"), std::string::npos);
  set_gauge("70");
  const bool stored = wait_until(
      [&] { return counters(table, 1).size() == 2 && counters(table, 2).size() == 2; }, 20s);
  poller.stop();
  EXPECT_TRUE(stored) << poller.log();
  EXPECT_EQ(counters(table, 1), (Lines{"50", "70"}));
  EXPECT_EQ(counters(table, 2), (Lines{"50", "70"}));
}

// A wrong privacy key (the authentication key right): the agent drops what it
// cannot decrypt and reports nothing. The poller tells that silence from a
// time-out by the agent's answer to engine ID discovery: one line per agent
// and round, its targets SNMP errors (not no-responses), no row; the same
// agent goes on answering another profile.
TEST_P(Snmpv3Test, WrongPrivacyKeyToldOncePerRound) {
  const std::string engine = GetParam();
  const std::string table = "v3_wrongpriv_" + engine;
  fresh_table(table);
  const std::string home = dir_.file("fast-home");
  ASSERT_EQ(snmp_client_home(home, 1, 1), 0);  // a time-out of 2 s, the probes' 1 s
  const std::map<std::string, std::string> env = snmp_client_env(home);
  const char* const oids[] = {".1.3.6.1.2.1.1.3.0", kOidIfInOctets1, kOidIfHCInOctets1};
  std::string list;
  for (size_t k = 0; k < std::size(oids); ++k) {
    list += "127.0.0.1 " + std::string(oids[k]) + " 0 v3:wrongpriv " + table + " " +
            std::to_string(k + 1) + "\n";
  }
  list += "127.0.0.1 .1.3.6.1.2.1.2.2.1.5.1 0 v3:priv " + table + " 9\n";  // ifSpeed.1, a gauge
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(write_file(targets, list), 0);

  Poller poller(dir_.file("poller.log"));
  ASSERT_TRUE(poller.start({"-m", "-vvv", "-c", write_config(snmp_port(), engine), "-t", targets},
                           env));
  ASSERT_TRUE(poller.wait_round(2)) << poller.log();
  poller.stop();
  const std::string log = poller.log();
  const size_t round2 = log.find("Poll round 2 complete.");
  const std::string to_round2 = log.substr(0, round2);
  const std::string peer = "127.0.0.1:" + std::to_string(snmp_port());
  EXPECT_EQ(count_of(to_round2, "*** SNMPv3 refused: (" + peer +
                                    " v3:wrongpriv) no answer to its encrypted requests, though "
                                    "the agent answers engine ID discovery (wrong privacy "
                                    "passphrase or protocol); its targets count as SNMP errors "
                                    "this round.\n"),
            2u)
      << log;
  EXPECT_EQ(count_of(to_round2, "*** SNMPv3 refused:"), 2u) << log;
  EXPECT_EQ(count_of(log, "*** SNMP No response"), 0u) << log;
  const std::string stats = log.substr(round2, log.find("[Slow", round2) - round2);
  EXPECT_NE(stats.find("[No Resp = 0] [SNMP Errs = 6]"), std::string::npos) << stats;
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(counters(table, n), Lines{}) << n;
  EXPECT_FALSE(counters(table, 9).empty()) << log;
  no_secret(log);
}

INSTANTIATE_TEST_SUITE_P(Engines, Snmpv3Test, testing::Values("threads", "async"),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

// kelpdiscover walks an agent with a profile (-P; the shared agent by the name
// "localhost", which no other test's inventory uses) and writes its lines with the
// reference, never a passphrase; a wrong key fails that agent with a reason.
class Snmpv3DiscoverTest : public Snmpv3Test {};

TEST_F(Snmpv3DiscoverTest, WritesProfileReferencesAndRefusesAWrongKey) {
  const std::string conf = dir_.file("discover.conf");
  ASSERT_EQ(write_file(conf, "DB_Host localhost\nDB_User snmp\nDB_Pass snmp\nSNMP_Port " +
                                 std::to_string(snmp_port()) + "\n"),
            0);
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(write_file(targets, ""), 0);
  RunOptions opt;
  opt.env = env_;
  opt.timeout_seconds = 60;
  const RunResult ok = run_program(bin_dir() + "/kelpdiscover",
                                   {"-c", conf, "-P", profiles_, "-t", targets, "-C", "v3:priv",
                                    "-a", "-vvv", "localhost"},
                                   opt);
  EXPECT_TRUE(ok.exited && ok.exit_code == 0) << ok.out << ok.err;
  const std::string lines = read_file(targets);
  // Ids come from the shared inventory: any.
  EXPECT_NE(lines.find("\nlocalhost .1.3.6.1.2.1.31.1.1.1.6.1 64 v3:priv ifInOctets "),
            std::string::npos)
      << lines;
  no_secret(ok.out + ok.err + lines);

  const RunResult bad = run_program(bin_dir() + "/kelpdiscover",
                                    {"-c", conf, "-P", profiles_, "-t", dir_.file("bad"), "-C",
                                     "v3:wrongkey", "-vvv", "localhost"},
                                    opt);
  EXPECT_TRUE(bad.exited && bad.exit_code == 1) << bad.out << bad.err;
  EXPECT_NE(bad.err.find("SNMPv3 refused: Authentication failure"), std::string::npos)
      << bad.out << bad.err;
  no_secret(bad.out + bad.err);

  const RunResult unknown = run_program(
      bin_dir() + "/kelpdiscover",
      {"-c", conf, "-P", profiles_, "-t", dir_.file("bad"), "-C", "v3:nosuch", "127.0.0.1"}, opt);
  EXPECT_TRUE(unknown.exited && unknown.exit_code == 2) << unknown.out << unknown.err;
  EXPECT_NE(unknown.err.find("kelpdiscover: no SNMPv3 profile nosuch in " + profiles_),
            std::string::npos)
      << unknown.err;

  ASSERT_EQ(chmod(profiles_.c_str(), 0644), 0);
  const RunResult open_file = run_program(
      bin_dir() + "/kelpdiscover",
      {"-c", conf, "-P", profiles_, "-t", dir_.file("bad"), "-C", "v3:priv", "127.0.0.1"}, opt);
  EXPECT_TRUE(open_file.exited && open_file.exit_code == 255) << open_file.err;
  EXPECT_NE(open_file.err.find("*** Cannot use SNMP_Profiles " + profiles_ +
                               " of -P: its mode is 0644; it must be 0600 or stricter"),
            std::string::npos)
      << open_file.err;
}

}  // namespace
