// End-to-end tests of SNMPv3 profiles against another agent's USM, snmpsim's
// (pysnmp), with a user per case: each security level and every protocol it
// shares with Net-SNMP, a wrong key, a wrong privacy key and an unknown user,
// polled by both engines and walked by kelpdiscover, and the agent restarted
// mid-run with the same engine ID (engineBoots one higher) or a new one.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/integration/harness.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kAuthPass = "sim-auth-pass";
constexpr const char* kPrivPass = "sim-priv-pass";
constexpr const char* kWrongPass = "not-the-right-pass";
constexpr const char* kGaugeOid = ".1.3.6.1.4.1.99999.3.0";
constexpr const char* kEngineId = "80001f8880aabbccdd01";
constexpr const char* kOtherEngineId = "80001f8880aabbccdd02";

// One case: the agent's user (snmpsimd's protocol names; "" for none) and the
// profile that uses it, with the first words of its refusal ("" when polled).
struct SimUser {
  const char* profile;
  const char* user;
  const char* auth;
  const char* priv;
  const char* profile_words;  // after "NAME user=USER level=..."
  const char* refusal;
};

// This snmpsim offers MD5, SHA, SHA224-SHA512 and DES, 3DES, AES (128), AES192,
// AES256 (key extension of Reeder: the library's AES-192C, AES-256C) and
// AES192BLMT, AES256BLMT (of Blumenthal: AES-192, AES-256). 3DES is not the library's.
const SimUser kUsers[] = {
    {"noauth", "simnoauth", "", "", "level=noAuthNoPriv", ""},
    {"sha224", "simsha224", "SHA224", "", "level=authNoPriv auth=SHA-224 authpass=sim-auth-pass",
     ""},
    {"aes128", "simaes128", "SHA384", "AES",
     "level=authPriv auth=SHA-384 authpass=sim-auth-pass priv=AES-128 privpass=sim-priv-pass", ""},
    {"aes192", "simaes192", "SHA", "AES192BLMT",
     "level=authPriv auth=SHA-1 authpass=sim-auth-pass priv=AES-192 privpass=sim-priv-pass", ""},
    {"aes256", "simaes256", "SHA512", "AES256BLMT",
     "level=authPriv auth=SHA-512 authpass=sim-auth-pass priv=AES-256 privpass=sim-priv-pass", ""},
    {"aes192c", "simaes192c", "SHA256", "AES192",
     "level=authPriv auth=SHA-256 authpass=sim-auth-pass priv=AES-192C privpass=sim-priv-pass", ""},
    {"aes256c", "simaes256c", "SHA256", "AES256",
     "level=authPriv auth=SHA-256 authpass=sim-auth-pass priv=AES-256C privpass=sim-priv-pass", ""},
    {"des", "simdes", "MD5", "DES",
     "level=authPriv auth=MD5 authpass=sim-auth-pass priv=DES privpass=sim-priv-pass", ""},
    {"wrongkey", "simwrong", "SHA256", "",
     "level=authNoPriv auth=SHA-256 authpass=not-the-right-pass",
     // pysnmp signs its report of a wrong digest with its own key: the library drops it.
     "the agent refused the profile (wrong key, unknown user or security level)"},
    {"wrongpriv", "simwrongpriv", "SHA256", "AES",
     "level=authPriv auth=SHA-256 authpass=sim-auth-pass priv=AES-128 privpass=not-the-right-pass",
     "no answer to its encrypted requests"},
    {"nouser", "simnobody", nullptr, nullptr, "level=noAuthNoPriv", "Unknown user name"},
};

// A UDP port of 127.0.0.1 free now.
int free_udp_port() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    port = ntohs(sa.sin_port);
  }
  close(fd);
  return port;
}

// An snmpsimd of the test's own on one port of 127.0.0.1 with the users of
// kUsers (but the unknown one), serving a small device whose gauge kGaugeOid
// is set at each start; its engineBoots kept under `dir`/boots (pysnmp keeps
// them per engine ID in $TMPDIR). Stopped (by its pid) when the object goes.
class SimV3Agent {
 public:
  explicit SimV3Agent(const TempDir& dir) : dir_(dir), port_(free_udp_port()) {
    if (chmod(dir.path().c_str(), 0755) != 0) port_ = 0;
    for (const char* sub : {"data", "cache", "boots"}) {
      if (mkdir(dir.file(sub).c_str(), 0755) != 0) port_ = 0;
    }
    if (geteuid() == 0) {
      // snmpsimd refuses to run as root: nobody writes the index cache and the boots.
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr ||
          chown(dir.file("cache").c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
          chown(dir.file("boots").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        port_ = 0;
      }
      user_ = {"--process-user=nobody",
               "--process-group=" + std::string(getgrgid(nobody->pw_gid)->gr_name)};
    }
  }
  ~SimV3Agent() { stop(); }
  SimV3Agent(const SimV3Agent&) = delete;
  SimV3Agent& operator=(const SimV3Agent&) = delete;

  // Starts it with engine ID `engine_id` (hex), the gauge at `gauge`, and waits
  // (bounded) until it answers. False when it does not.
  bool start(const std::string& engine_id, int gauge) {
    if (port_ == 0) return false;
    // The first endpoint is transport 1.3.6.1.6.1.1.0: its data file answers the default context.
    if (write_file(dir_.file("data/1.3.6.1.6.1.1.0.snmprec"), recording(gauge)) != 0) return false;
    std::vector<std::string> argv = {"snmpsimd",
                                     "--v3-engine-id=" + engine_id,
                                     "--data-dir=" + dir_.file("data"),
                                     "--cache-dir=" + dir_.file("cache"),
                                     "--force-index-rebuild",
                                     "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port_),
                                     "--logging-method=file:" + dir_.file("agent.log")};
    argv.insert(argv.end(), user_.begin(), user_.end());
    for (const SimUser& u : kUsers) {
      if (u.auth == nullptr) continue;  // unknown to the agent
      argv.push_back(std::string("--v3-user=") + u.user);
      if (*u.auth != '\0') {
        argv.push_back(std::string("--v3-auth-key=") + kAuthPass);
        argv.push_back(std::string("--v3-auth-proto=") + u.auth);
      }
      if (*u.priv != '\0') {
        argv.push_back(std::string("--v3-priv-key=") + kPrivPass);
        argv.push_back(std::string("--v3-priv-proto=") + u.priv);
      }
    }
    pid_ = spawn_program(argv, {{"TMPDIR", dir_.file("boots")}}, dir_.file("agent.out"),
                         dir_.file("agent.out"));
    if (pid_ <= 0) return false;
    return wait_until(
        [&] {
          RunOptions opt;
          opt.env = snmp_client_env(dir_.file("probe-home"));
          opt.timeout_seconds = 5;
          return !process_gone(pid_) && run_program("snmpget",
                                                    {"-v3", "-u", "simnoauth", "-l", "noAuthNoPriv",
                                                     "-t", "0.5", "-r", "0", peer(), kGaugeOid},
                                                    opt)
                                                .exit_code == 0;
        },
        60s);
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // The engineBoots pysnmp kept for `engine_id` ("" when none).
  std::string boots(const std::string& engine_id) const {
    return read_file(dir_.file("boots/__pysnmp/0x" + engine_id + "/boots"));
  }
  std::string peer() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  std::string log() const { return read_file(dir_.file("agent.out")); }

 private:
  // A device of two interfaces: the system group, ifTable and ifXTable, the gauge.
  static std::string recording(int gauge) {
    std::string text = "1.3.6.1.2.1.1.1.0|4|kelp v3 device\n1.3.6.1.2.1.1.3.0|67|100\n";
    const struct {
      const char* column;
      const char* tag;
      const char* value;  // "%d": the ifIndex
    } columns[] = {
        {"1.3.6.1.2.1.2.2.1.1", "2", "%d"},          {"1.3.6.1.2.1.2.2.1.2", "4", "eth%d"},
        {"1.3.6.1.2.1.2.2.1.3", "2", "6"},           {"1.3.6.1.2.1.2.2.1.5", "66", "1000000000"},
        {"1.3.6.1.2.1.2.2.1.7", "2", "1"},           {"1.3.6.1.2.1.2.2.1.8", "2", "1"},
        {"1.3.6.1.2.1.2.2.1.10", "65", "1000"},      {"1.3.6.1.2.1.2.2.1.16", "65", "2000"},
        {"1.3.6.1.2.1.31.1.1.1.1", "4", "eth%d"},    {"1.3.6.1.2.1.31.1.1.1.6", "70", "5000"},
        {"1.3.6.1.2.1.31.1.1.1.10", "70", "6000"},   {"1.3.6.1.2.1.31.1.1.1.15", "66", "1000"},
        {"1.3.6.1.2.1.31.1.1.1.18", "4", "link %d"},
    };
    for (const auto& c : columns) {
      for (int i = 1; i <= 2; ++i) {
        char value[64];
        snprintf(value, sizeof value, c.value, i);
        text += std::string(c.column) + "." + std::to_string(i) + "|" + c.tag + "|" + value + "\n";
      }
    }
    return text + std::string(kGaugeOid + 1) + "|66|" + std::to_string(gauge) + "\n";
  }

  const TempDir& dir_;
  int port_ = 0;
  std::vector<std::string> user_;
  pid_t pid_ = -1;
};

class SimV3Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    // The simulator answers slower than snmpd under load: 2 s, one retry.
    ASSERT_EQ(snmp_client_home(dir_.file("home"), 2, 1), 0);
    env_ = snmp_client_env(dir_.file("home"));
    std::string text;
    for (const SimUser& u : kUsers) {
      text += std::string(u.profile) + " user=" + u.user + " " + u.profile_words + "\n";
    }
    profiles_ = dir_.file("kelp.profiles");
    ASSERT_EQ(write_file(profiles_, text), 0);
    ASSERT_EQ(chmod(profiles_.c_str(), 0600), 0);
  }
  std::string write_config(int port, const std::string& engine) {
    const std::string path = dir_.file("kelp.conf");
    EXPECT_EQ(write_file(path,
                         "Interval 2\nDB_Host localhost\nDB_User snmp\nDB_Pass snmp\n"
                         "SNMP_Ver 2\nSNMP_Port " +
                             std::to_string(port) + "\nThreads 3\nSNMP_Profiles kelp.profiles\n" +
                             (engine == "async" ? "Engine async\n" : "")),
              0);
    return path;
  }
  static void no_secret(const std::string& text) {
    for (const char* secret : {kAuthPass, kPrivPass, kWrongPass}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " shown in:\n" << text;
    }
  }
  // kelppoll in the background with its output in one log.
  bool start_poller(BackgroundRun* poller, const std::string& engine, int port,
                    const std::string& targets) {
    return poller->start(bin_dir() + "/kelppoll",
                         {"-m", "-vvv", "-c", write_config(port, engine), "-t", targets});
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::string profiles_;
};

class SimV3PollTest : public SimV3Test, public testing::WithParamInterface<std::string> {};

// Every case polled for two rounds: a row for each user the agent knows with
// the profile's keys; one refusal line per agent and round, and no row, for a
// wrong key, a wrong privacy key and an unknown user.
TEST_P(SimV3PollTest, EachCasePolledOrToldOncePerRound) {
  const std::string engine = GetParam();
  const std::string table = "simv3_cases_" + engine;
  ASSERT_EQ(fresh_table(table), 0);
  SimV3Agent agent(dir_);
  ASSERT_TRUE(agent.start(kEngineId, 50)) << agent.log();
  std::string list;
  for (size_t i = 0; i < std::size(kUsers); ++i) {
    list += "127.0.0.1 " + std::string(kGaugeOid) + " 0 v3:" + kUsers[i].profile + " " + table +
            " " + std::to_string(i + 1) + "\n";
  }
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(write_file(targets, list), 0);
  BackgroundRun poller(dir_.file("poller.log"), dir_.file("poller.log"), env_);
  ASSERT_TRUE(start_poller(&poller, engine, agent.port(), targets));
  ASSERT_TRUE(poller.wait_for("Poll round 2 complete.", 1, 60s)) << poller.out();
  poller.stop();
  const std::string log = poller.out();
  const std::string to_round2 = log.substr(0, log.find("Poll round 2 complete."));
  for (size_t i = 0; i < std::size(kUsers); ++i) {
    const SimUser& u = kUsers[i];
    const std::string told = "*** SNMPv3 refused: (" + agent.peer() + " v3:" + u.profile + ") ";
    const Lines rows = stored_counters(table, static_cast<int>(i + 1));
    if (*u.refusal == '\0') {
      EXPECT_FALSE(rows.empty()) << u.profile << "\n" << log;
      if (!rows.empty()) {
        EXPECT_EQ(rows[0], "50") << u.profile;
      }
      EXPECT_EQ(count_of(log, told), 0u) << u.profile << "\n" << log;
    } else {
      EXPECT_EQ(rows, Lines{}) << u.profile;
      EXPECT_EQ(count_of(to_round2, told), 2u) << u.profile << "\n" << log;
      EXPECT_NE(log.find(told + u.refusal), std::string::npos) << u.profile << "\n" << log;
    }
  }
  EXPECT_EQ(count_of(log, "*** SNMP No response"), 0u) << log;
  EXPECT_EQ(sanitizer_report(log), "") << log;
  no_secret(log);
}

// The agent restarted between rounds, with the same engine ID (its
// engineBoots one higher, its engineTime from 0) or a new one: polling goes
// on, at most a round lost to the library's resynchronisation.
class SimV3RestartTest : public SimV3Test,
                         public testing::WithParamInterface<std::tuple<std::string, bool>> {};

TEST_P(SimV3RestartTest, AgentRestartedMidRunIsPolledOn) {
  const auto& [engine, new_engine_id] = GetParam();
  const std::string table = "simv3_restart_" + engine + (new_engine_id ? "_newid" : "_boots");
  ASSERT_EQ(fresh_table(table), 0);
  SimV3Agent agent(dir_);
  ASSERT_TRUE(agent.start(kEngineId, 50)) << agent.log();
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(
      write_file(targets, "127.0.0.1 " + std::string(kGaugeOid) + " 0 v3:aes256 " + table +
                              " 1\n127.0.0.1 " + kGaugeOid + " 0 v3:sha224 " + table + " 2\n"),
      0);
  BackgroundRun poller(dir_.file("poller.log"), dir_.file("poller.log"), env_);
  ASSERT_TRUE(start_poller(&poller, engine, agent.port(), targets));
  ASSERT_TRUE(poller.wait_for("Poll round 1 complete.", 1, 60s)) << poller.out();
  const std::string boots = agent.boots(kEngineId);
  agent.stop();
  ASSERT_TRUE(agent.start(new_engine_id ? kOtherEngineId : kEngineId, 70)) << agent.log();
  if (!new_engine_id) {
    ASSERT_FALSE(boots.empty());
    EXPECT_GT(std::stoi("0" + agent.boots(kEngineId)), std::stoi(boots));
  }
  const bool stored = wait_until(
      [&] {
        return stored_counters(table, 1) == Lines{"50", "70"} &&
               stored_counters(table, 2) == Lines{"50", "70"};
      },
      30s);
  poller.stop();
  EXPECT_TRUE(stored) << poller.out();
  EXPECT_EQ(stored_counters(table, 1), (Lines{"50", "70"}));
  EXPECT_EQ(stored_counters(table, 2), (Lines{"50", "70"}));
  EXPECT_EQ(sanitizer_report(poller.out()), "") << poller.out();
}

INSTANTIATE_TEST_SUITE_P(Engines, SimV3PollTest, testing::Values("threads", "async"),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });
INSTANTIATE_TEST_SUITE_P(Engines, SimV3RestartTest,
                         testing::Combine(testing::Values("threads", "async"), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<std::string, bool>>& i) {
                           return std::get<0>(i.param) +
                                  (std::get<1>(i.param) ? "_NewEngineId" : "_SameEngineId");
                         });

// kelpdiscover walks the agent with each case's profile: the lines of a good
// one carry the reference, never a passphrase; a refused one fails the agent
// with the refusal's reason (exit 1) and writes nothing.
TEST_F(SimV3Test, DiscoverEachCase) {
  SimV3Agent agent(dir_);
  ASSERT_TRUE(agent.start(kEngineId, 50)) << agent.log();
  const std::string conf = dir_.file("discover.conf");
  ASSERT_EQ(write_file(conf, "DB_Host localhost\nDB_User snmp\nDB_Pass snmp\n"), 0);
  RunOptions opt;
  opt.env = env_;
  opt.timeout_seconds = 60;
  for (const SimUser& u : kUsers) {
    const std::string targets = dir_.file(std::string("targets.") + u.profile);
    ASSERT_EQ(write_file(targets, ""), 0);
    const RunResult r = run_program(bin_dir() + "/kelpdiscover",
                                    {"-c", conf, "-P", profiles_, "-t", targets, "-C",
                                     std::string("v3:") + u.profile, "-a", "-vvv", agent.peer()},
                                    opt);
    const std::string lines = read_file(targets);
    if (*u.refusal == '\0') {
      EXPECT_TRUE(r.exited && r.exit_code == 0) << u.profile << "\n" << r.out << r.err;
      EXPECT_NE(
          lines.find(" .1.3.6.1.2.1.31.1.1.1.6.2 64 v3:" + std::string(u.profile) + " ifInOctets "),
          std::string::npos)
          << u.profile << "\n"
          << lines;
    } else {
      EXPECT_TRUE(r.exited && r.exit_code == 1) << u.profile << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find("kelpdiscover: " + agent.peer() + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(std::string("SNMPv3 refused: ") + u.refusal), std::string::npos)
          << u.profile << "\n"
          << r.err;
      EXPECT_EQ(lines, "") << u.profile;
    }
    no_secret(r.out + r.err + lines);
  }
}

}  // namespace
