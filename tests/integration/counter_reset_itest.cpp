// End-to-end tests of the reset check (Reset_Check yes), both engines, against the
// misbehaving agent (scripts/testbadagent): a counter that went back to near 0
// because the agent restarted or its counters were cleared stores no spike; a
// real wrap with the agent up is still stored; without the key the spike stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/integration/poller_process.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

constexpr const char* kInOctets = ".1.3.6.1.2.1.2.2.1.10.";      // Counter32, instance n
constexpr const char* kHCInOctets = ".1.3.6.1.2.1.31.1.1.1.6.";  // Counter64, instance n
constexpr const char* kCheck = "Reset_Check yes\n";

// kelppoll against an agent of the test's own: targets `column`n, n = 1, 2,
// with `bits`, in a table of the test's own, ids n; every 2 s, no limit on a
// difference (OutOfRange -1: a 64-bit spike would be stored).
class CounterResetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    agent_ = std::make_unique<BadAgent>(dir_.file("agent"));
    ASSERT_GT(agent_->port(), 0);
    peer_ = "127.0.0.1:" + std::to_string(agent_->port());
  }
  // `engine`: "threads", "async", or "adaptive" (the asynchronous engine sizing each agent).
  void configure(const std::string& engine, const std::string& table, const char* column, int bits,
                 const std::string& settings) {
    table_ = table;
    column_ = column;
    ASSERT_EQ(fresh_table(table), 0);
    home_ = dir_.file("home");
    ASSERT_EQ(snmp_client_home(home_, 1, 1), 0);
    std::string list;
    for (int n = 1; n <= 2; ++n) {
      list += "127.0.0.1 " + oid(n) + " " + std::to_string(bits) + " public " + table + " " +
              std::to_string(n) + "\n";
    }
    ASSERT_EQ(write_file(dir_.file("targets"), list), 0);
    ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                         "Interval 2\nOutOfRange -1\nDB_Host localhost\nDB_User snmp\n"
                         "DB_Pass snmp\nSNMP_Ver 2\nSNMP_Port " +
                             std::to_string(agent_->port()) + "\nThreads 3\n" +
                             (engine == "async" ? "Engine async\n" : "") +
                             (engine == "adaptive" ? "Engine async\nAsync_Sizing adaptive\n" : "") +
                             settings),
              0);
  }
  // Starts kelppoll with its output in `run`/, -z when `zero`.
  void start(const std::string& run, bool zero = false) {
    const std::string out = dir_.file(run);
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    poller_ = std::make_unique<PollerProcess>(out, snmp_client_env(home_));
    std::vector<std::string> args{
        "-m", "-v", "-c", dir_.file("kelp.conf"), "-t", dir_.file("targets")};
    if (zero) args.push_back("-z");
    ASSERT_TRUE(poller_->start(args));
  }
  // Runs rounds 1, 2, 3 with the agent in modes[0], [1], [2] (-z when `zero`);
  // the output of the three rounds.
  std::string run_rounds(const std::vector<Lines>& modes, bool zero) {
    for (size_t k = 0; k < modes.size(); ++k) {
      EXPECT_EQ(agent_->mode(modes[k]), 0);
      if (k == 0) start("run", zero);
      if (!poller_->wait_round(static_cast<int>(k) + 1, 30s)) {
        ADD_FAILURE() << "round " << k + 1 << "\n" << poller_->out();
        break;
      }
    }
    return stop();
  }
  std::string stop() {
    EXPECT_EQ(poller_->stop(), 1);
    const std::string out = poller_->out();
    EXPECT_EQ(sanitizer_report(out + poller_->err()), "") << poller_->err();
    return out;
  }
  std::string oid(int n) const { return column_ + std::to_string(n); }
  // The problem lines of `out` up to round `n`'s end.
  static Lines problems(const std::string& out, int n) {
    return problem_lines(out.substr(0, out.find("Poll round " + std::to_string(n) + " complete.")));
  }

  TempDir dir_;
  std::unique_ptr<BadAgent> agent_;
  std::unique_ptr<PollerProcess> poller_;
  std::string peer_, table_, column_, home_;
};

// What the wrap rule stores for a counter of `bits` that went from `last` to `poll`.
uint64_t wrapped(uint64_t poll, uint64_t last, int bits) {
  return bits == 64 ? poll - last - 1 : poll - last + 4294967295ULL;
}

// Three rounds; interface n's counter is 1000*n per second of the agent's
// counter time, which the case's mode fixes (clock) round by round. Where a
// counter went down, it was reset (a message naming the cause, no row) or it
// wrapped (the wrap rule's row and message); elsewhere the difference is stored.
struct ResetCase {
  const char* name;
  const char* column;
  int bits;
  std::string settings;
  std::vector<Lines> modes;  // of rounds 1, 2, 3
  const char* cause;         // of the reset where a counter went down; nullptr: a wrap
  bool zero = false;         // -z: a first poll and a reset store a 0 row
};

Lines with(Lines mode, const Lines& more) {
  mode.insert(mode.end(), more.begin(), more.end());
  return mode;
}
// The agent up 50000 s, restarted with its counters near 0 (clock 1000, then 2
// and 5), or its counters cleared with ifCounterDiscontinuityTime moved.
const Lines kUp = {"uptime 50000"};
const std::vector<Lines> kRestart = {
    with(kUp, {"clock 1000"}), {"restart", "clock 2"}, {"restart", "clock 5"}};
const std::vector<Lines> kCleared = {with(kUp, {"clock 1000", "discontinuity 100"}),
                                     with(kUp, {"clock 2", "discontinuity 5000100"}),
                                     with(kUp, {"clock 5", "discontinuity 5000100"})};
// A 32-bit wrap between rounds 1 and 2 with the agent up.
const std::vector<Lines> kWrap = {with(kUp, {"clock 4294967"}), with(kUp, {"clock 4294968"}),
                                  with(kUp, {"clock 4294969"})};
// sysUpTime at 4294967000 ticks in round 1 wraps 2.96 s later, between rounds 2
// and 3 (2 s apart), and so does the counter: a wrap, not a restart.
const Lines kUpWrapping = {"uptime 42949670"};
const std::vector<Lines> kBothWrap = {with(kUpWrapping, {"clock 4294966"}),
                                      with(kUpWrapping, {"clock 4294967"}),
                                      with(kUpWrapping, {"clock 4294968"})};

const ResetCase kResetCases[] = {
    {"restart_32", kInOctets, 32, kCheck, kRestart, "agent restarted"},
    {"restart_64", kHCInOctets, 64, kCheck, kRestart, "agent restarted"},
    {"cleared_32", kInOctets, 32, kCheck, kCleared, "counter discontinuity"},
    {"cleared_64", kHCInOctets, 64, kCheck, kCleared, "counter discontinuity"},
    {"wrap_32_agent_up", kInOctets, 32, kCheck, kWrap, nullptr},
    {"wrap_32_uptime_wraps", kInOctets, 32, kCheck, kBothWrap, nullptr},
    // SNMPv1: sysUpTime.0 only (no ifCounterDiscontinuityTime is asked).
    {"restart_32_v1", kInOctets, 32, std::string(kCheck) + "SNMP_Ver 1\n", kRestart,
     "agent restarted"},
    {"restart_32_no_check", kInOctets, 32, "", kRestart, nullptr},
    {"restart_64_no_check", kHCInOctets, 64, "Reset_Check no\n", kRestart, nullptr},
    {"restart_32_z", kInOctets, 32, kCheck, kRestart, "agent restarted", true},
};

// The counter time of `mode` ("clock T").
uint64_t clock_of(const Lines& mode) {
  for (const std::string& line : mode) {
    if (line.rfind("clock ", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

class ResetRoundsTest : public CounterResetTest,
                        public testing::WithParamInterface<std::tuple<std::string, size_t>> {};

// A counter reset between two rounds stores nothing for them and its movement
// from there on, with one message a target; a wrap stores the wrap rule's
// difference (the spike, when the check is off).
TEST_P(ResetRoundsTest, ResetIsAFirstPollAWrapIsStored) {
  const std::string engine = std::get<0>(GetParam());
  const ResetCase& c = kResetCases[std::get<1>(GetParam())];
  configure(engine, std::string("cr_") + engine + "_" + c.name, c.column, c.bits, c.settings);
  const std::string out = run_rounds(c.modes, c.zero);
  const uint64_t mask = c.bits == 64 ? ~0ULL : 0xffffffffULL;
  Lines messages;
  for (uint64_t n = 1; n <= 2; ++n) {
    Lines rows;
    if (c.zero) rows.push_back("0");  // the first poll
    for (size_t k = 1; k < c.modes.size(); ++k) {
      const uint64_t last = (1000 * n * clock_of(c.modes[k - 1])) & mask;
      const uint64_t poll = (1000 * n * clock_of(c.modes[k])) & mask;
      if (poll >= last) {
        rows.push_back(std::to_string(poll - last));
        continue;
      }
      const std::string at = "(" + peer_ + "@" + oid(static_cast<int>(n)) +
                             ") [poll: " + std::to_string(poll) +
                             "][last: " + std::to_string(last) + "]";
      if (c.cause != nullptr) {
        messages.push_back("*** Counter Reset " + at + " " + c.cause +
                           ", read again as a first poll.");
        if (c.zero) rows.push_back("0");
      } else {
        rows.push_back(std::to_string(wrapped(poll, last, c.bits)));
        messages.push_back("*** Counter Wrap " + at + "[insert: " + rows.back() + "]");
      }
    }
    EXPECT_EQ(stored_counters(table_, static_cast<int>(n)), rows) << "target " << n << "\n" << out;
  }
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(problems(out, 3), messages) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Engines, ResetRoundsTest,
    testing::Combine(testing::Values("threads", "async", "adaptive"),
                     testing::Range(size_t{0}, sizeof kResetCases / sizeof kResetCases[0])),
    [](const testing::TestParamInfo<std::tuple<std::string, size_t>>& info) {
      return std::get<0>(info.param) + "_" + kResetCases[std::get<1>(info.param)].name;
    });

// ---- an agent restarted while the poller was down (State_File) ----

class ResetAcrossRestartTest : public CounterResetTest,
                               public testing::WithParamInterface<std::string> {};

// Two rounds with the agent up (its counters at 1000*n*1000), the poller
// stopped (the state file keeps the readings), the agent restarted with its
// counters near 0 (2000*n) for longer than the check's slack, the poller
// started again: its first round takes the state file's readings but judges
// the agent younger than the file, so it stores nothing, and the round after
// stores 3000*n. Without the check the first round took the drop for a 32-bit
// wrap and stored the spike.
TEST_P(ResetAcrossRestartTest, AgentYoungerThanTheStateFileStoresNoSpike) {
  const std::string engine = GetParam();
  configure(engine, "cr_saved_" + engine, kInOctets, 32,
            std::string(kCheck) + "State_File " + dir_.file("kelppoll.state") + "\n");
  ASSERT_EQ(agent_->mode(with(kUp, {"clock 1000"})), 0);
  start("run1");
  ASSERT_TRUE(poller_->wait_round(2, 30s)) << poller_->out();
  stop();
  ASSERT_NE(read_file(dir_.file("kelppoll.state")), "");
  ASSERT_EQ(agent_->mode({"restart", "clock 2"}), 0);
  std::this_thread::sleep_for(3500ms);  // the file older than the agent's uptime + 2 s
  start("run2");
  ASSERT_TRUE(poller_->wait_round(1, 30s)) << poller_->out();
  ASSERT_EQ(agent_->mode({"restart", "clock 5"}), 0);
  ASSERT_TRUE(poller_->wait_round(2, 30s)) << poller_->out();
  const std::string out = stop();
  Lines messages;
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(stored_counters(table_, n), Lines{std::to_string(3000 * n)}) << "target " << n << "\n"
                                                                           << out;
    messages.push_back("*** Counter Reset (" + peer_ + "@" + oid(n) + ") [poll: " +
                       std::to_string(2000 * n) + "][last: " + std::to_string(1000000 * n) +
                       "] agent restarted, read again as a first poll.");
  }
  EXPECT_EQ(problems(out, 2), messages) << out;
}

INSTANTIATE_TEST_SUITE_P(Engines, ResetAcrossRestartTest, testing::Values("threads", "async"));

}  // namespace
