// End-to-end tests of the poller's state file (State_File): kelppoll restarted
// under moving counters stores their whole movement, once; a stale, changed or
// damaged file is not used.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "poller/state_file.h"
#include "tests/integration/harness.h"
#include "tests/integration/poller_fixture.h"
#include "tests/integration/poller_process.h"

namespace {

using namespace std::chrono_literals;

class StateFileTest : public PollerFixture {
 protected:
  void SetUp() override {
    PollerFixture::SetUp();
    if (HasFatalFailure()) return;
    state_ = dir_.file("kelppoll.state");
  }

  std::string write_config(int interval, const std::string& extra) {
    const std::string path = dir_.file("kelp.conf");
    EXPECT_EQ(write_file(path, "Interval " + std::to_string(interval) +
                                   "\nOutOfRange 93750000000\nDB_Host localhost\nDB_User snmp\n"
                                   "DB_Pass snmp\nSNMP_Ver 2\nSNMP_Port " +
                                   std::to_string(snmp_port()) + "\nThreads 3\nState_File " +
                                   state_ + "\n" + extra),
              0);
    return path;
  }
  // Sum and number of the rows of `id` in `table`.
  static std::pair<uint64_t, size_t> stored(const std::string& table, int id) {
    const auto rows = query_rows("SELECT COALESCE(SUM(`counter`), 0), COUNT(*) FROM `" + table +
                                 "` WHERE `id`=" + std::to_string(id));
    if (rows.size() != 1) return {0, 0};
    return {std::stoull(rows[0].at(0)), std::stoul(rows[0].at(1))};
  }
  // A folder for run `n`'s output.
  std::string run_dir(int n) {
    const std::string d = dir_.file("run" + std::to_string(n));
    mkdir(d.c_str(), 0700);
    return d;
  }

  std::string state_;
};

// ---- restarts under load ----

class RestartTest : public StateFileTest, public testing::WithParamInterface<std::string> {};

// A counter of the test and how far it has moved (set by one mover thread).
struct MovingCounter {
  std::string oid;
  const char* type;  // "counter" or "counter64"
  uint64_t start;
  uint64_t step;
  uint64_t value = 0;
  uint64_t modulo() const { return std::string(type) == "counter" ? 4294967296ULL : 0; }
};

// Four counters move all the time while the poller is stopped and started
// again three times, during rounds (held up by a dead agent's timeout) and
// between them. The movement from the first run's first reading to the last
// run's last one is stored exactly: every difference once, none lost across
// the restarts. One target's table is missing until the last run (when the
// counters stand still): its differences stay in the state file from run to
// run and its one row holds the whole movement.
TEST_P(RestartTest, DifferencesAddUpToTheMovementAcrossRestarts) {
  const std::string engine = GetParam();
  const std::string table = "sf_restart_" + engine, late = "sf_late_" + engine;
  make_table(table);
  ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `" + late + "`"), 0);
  const std::string base = ".1.3.6.1.4.1.99999.61." + std::to_string(engine == "async" ? 2 : 1);
  std::vector<MovingCounter> counters = {
      {base + ".1.0", "counter", 1000, 70001},
      {base + ".2.0", "counter", 4294967295ULL - 400000, 90001},  // wraps once
      {base + ".3.0", "counter64", 1ULL << 40, 123456789},
      {base + ".4.0", "counter64", 5, 1},
  };
  std::string list;
  for (size_t i = 0; i < counters.size(); ++i) {
    MovingCounter& c = counters[i];
    c.value = c.start;
    ASSERT_EQ(set_snmp_value(c.oid, c.type, std::to_string(c.value)), 0);
    list += "127.0.0.1 " + c.oid + (c.modulo() ? " 32" : " 64") + " public " + table + " " +
            std::to_string(i + 1) + "\n";
  }
  // The first counter once more, into the table that is missing until the last run.
  list += "127.0.0.1 " + counters[0].oid + " 32 public " + late + " 1\n";
  // A dead agent: each round lasts its timeout (1 s), so a signal can fall inside one.
  list += "127.0.0.2 " + counters[0].oid + " 32 public " + table + " 9\n";
  warm_agent(snmp_port(), env_);
  const std::string conf = write_config(1, engine == "async" ? "Engine async\n" : "");
  const std::string targets = write_targets(list);
  const std::vector<std::string> args = {"-m", "-vv", "-c", conf, "-t", targets};

  std::atomic<bool> moving{false}, idle{true}, done{false};
  std::thread mover([&] {
    size_t k = 0;
    while (!done) {
      if (!moving) {
        idle = true;
        std::this_thread::sleep_for(20ms);
        continue;
      }
      idle = false;
      MovingCounter& c = counters[k++ % counters.size()];
      c.value += c.step;
      if (c.modulo()) c.value %= c.modulo();
      set_snmp_value(c.oid, c.type, std::to_string(c.value));
    }
  });
  struct MoverStop {
    std::atomic<bool>* done;
    std::thread* t;
    ~MoverStop() {
      *done = true;
      t->join();
    }
  } stop_mover{&done, &mover};

  std::string logs;
  constexpr int kRuns = 4;
  for (int n = 1; n <= kRuns; ++n) {
    if (n == kRuns) {
      // The counters stand still from here: the last run reads their last values.
      moving = false;
      idle = false;
      ASSERT_TRUE(wait_until([&] { return idle.load(); }, 5s));
      make_table(late);
    }
    PollerProcess run(run_dir(n), env_);
    ASSERT_TRUE(run.start(args));
    ASSERT_TRUE(run.wait_for("Poll round 1 complete.", 1, 20s)) << run.out() << run.err();
    if (n == 1) moving = true;  // the first reading of each counter is taken
    if (n == kRuns) {
      ASSERT_TRUE(run.wait_for("Poll round 2 complete.", 1, 20s)) << run.out();
    } else if (n % 2 == 1) {
      // During a round: it ends, stores what it read and writes the file first.
      ASSERT_TRUE(run.wait_for("Queue ready", 3, 20s)) << run.out();
    } else {
      ASSERT_TRUE(run.wait_for("Poll round 2 complete.", 1, 20s)) << run.out();
    }
    EXPECT_EQ(run.stop(20s), 1) << run.out();
    if (n % 2 == 1 && n != kRuns) {
      const std::string out = run.out();
      EXPECT_NE(out.find("Queue processed.", out.find("Quiting: received signal 15.")),
                std::string::npos)
          << "the round in progress ended after the signal\n"
          << out;
    }
    if (n > 1) {
      EXPECT_GE(count_of(run.out(), "previous reading from the state file"), counters.size())
          << run.out();
    }
    logs += "---- run " + std::to_string(n) + "\n" + run.out() + run.err();
    EXPECT_EQ(sanitizer_report(run.err()), "") << run.err();
  }
  EXPECT_EQ(count_of(logs, "not written"), 0u) << logs;
  for (size_t i = 0; i < counters.size(); ++i) {
    const MovingCounter& c = counters[i];
    uint64_t moved = c.value - c.start;
    // The 32-bit wrap rule stores r - l + 2^32 - 1: one less than the movement.
    if (c.modulo()) moved = (c.value + c.modulo() - c.start) % c.modulo() - (c.value < c.start);
    EXPECT_EQ(stored(table, static_cast<int>(i + 1)).first, moved) << c.oid << "\n" << logs;
  }
  const auto [late_sum, late_rows] = stored(late, 1);
  EXPECT_EQ(late_sum, counters[0].value - counters[0].start) << logs;
  EXPECT_EQ(late_rows, 1u) << "one row, in the last run\n" << logs;
  EXPECT_EQ(stored(table, 9).second, 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, RestartTest, testing::Values("threads", "async"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// A round that outlasts the shutdown's wait (a dead agent with the library's
// 6 s of timeouts): the poller stops without a file, since the row the round
// stored is past the last file's readings. The next start normalises: the
// movement stored before the signal is not stored again.
TEST_F(StateFileTest, RoundLongerThanTheWaitLeavesNoFile) {
  const std::string table = "sf_long_round";
  make_table(table);
  const std::string oid = ".1.3.6.1.4.1.99999.61.5.0";
  ASSERT_EQ(set_snmp_value(oid, "counter", "1000"), 0);
  warm_agent(snmp_port(), env_);
  // The library's own timeout and retries: no snmp.conf in this home.
  const std::string home = dir_.file("home6");
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home + "/persist").c_str(), 0700), 0);
  const std::string live = "127.0.0.1 " + oid + " 32 public " + table + " 1\n";
  const std::string conf = write_config(10, "");
  {
    PollerProcess run(run_dir(1), snmp_client_env(home));
    ASSERT_TRUE(run.start({"-m", "-vv", "-c", conf, "-t",
                           write_targets(live + "127.0.0.1 " + std::string(kOidNoResponse) +
                                         " 32 public " + table + " 2\n")}));
    ASSERT_TRUE(run.wait_for("Poll round 1 complete.", 1, 20s)) << run.out() << run.err();
    ASSERT_EQ(set_snmp_value(oid, "counter", "1500"), 0);
    ASSERT_TRUE(run.wait_for("Queue ready", 2, 20s)) << run.out();
    ASSERT_TRUE(wait_until([&] { return stored(table, 1).second == 1; }, 5s)) << run.out();
    EXPECT_EQ(run.stop(20s), 1);
    EXPECT_EQ(count_of(run.out(), "*** State file " + state_ +
                                      " not written: the round did not end within 5 seconds.\n"),
              1u)
        << run.out();
    EXPECT_EQ(sanitizer_report(run.err()), "") << run.err();
  }
  struct stat st;
  EXPECT_NE(stat(state_.c_str(), &st), 0) << "no file left behind";
  ASSERT_EQ(set_snmp_value(oid, "counter", "2000"), 0);
  PollerProcess run(run_dir(2), env_);
  ASSERT_TRUE(run.start({"-m", "-vv", "-c", conf, "-t", write_targets(live)}));
  ASSERT_TRUE(run.wait_for("Poll round 1 complete.", 1, 20s)) << run.out() << run.err();
  EXPECT_EQ(run.stop(), 1);
  EXPECT_EQ(
      count_of(run.out(), "State file " + state_ + " not found, first polls are normalised.\n"), 1u)
      << run.out();
  EXPECT_EQ(count_of(run.out(), "First Poll, Normalizing"), 1u) << run.out();
  const auto [sum, rows] = stored(table, 1);
  EXPECT_EQ(sum, 500u) << "the row of the interrupted round, once";
  EXPECT_EQ(rows, 1u);
}

// ---- files that are not used ----

// A state file for the one target of UnusedTest, or a damaged one.
struct UnusedCase {
  const char* name;
  int64_t age;          // seconds before now that the file says it was written
  uint16_t bits;        // of the saved entry (the target has 32)
  int id;               // of the saved entry (the target has 1)
  const char* damage;   // "": none; "flip": one byte changed; "cut": the end line lost
  const char* message;  // the one line expected, "" for none
  uint64_t first_row;   // the first round's row: the movement since the saved reading, or 0
};

void PrintTo(const UnusedCase& c, std::ostream* os) { *os << c.name; }

class UnusedTest : public StateFileTest, public testing::WithParamInterface<UnusedCase> {};

// The agent's counter stands at 5000, the saved reading is 1000: a file that
// is used gives a first row of 4000; one that is not gives the first poll's
// normalising and no row.
TEST_P(UnusedTest, FirstPollIsNormalisedUnlessTheFileFits) {
  const UnusedCase& c = GetParam();
  const std::string table = std::string("sf_unused_") + c.name;
  make_table(table);
  const std::string oid = ".1.3.6.1.4.1.99999.61.3." + std::to_string(getpid() % 100000) + ".0";
  ASSERT_EQ(set_snmp_value(oid, "counter", "5000"), 0);
  warm_agent(snmp_port(), env_);
  SavedState s;
  s.written = static_cast<int64_t>(time(nullptr)) - c.age;
  s.entries.push_back(StateEntry{"127.0.0.1", oid, table, c.id, c.bits, 1000});
  std::string text = format_state(s);
  if (std::string(c.damage) == "flip") text[text.find(" 1000\n") + 1] = '2';
  if (std::string(c.damage) == "cut") text = text.substr(0, text.rfind("end "));
  ASSERT_EQ(write_file(state_, text), 0);
  const std::string conf = write_config(1, "");
  PollerProcess run(run_dir(1), env_);
  ASSERT_TRUE(run.start({"-m", "-vv", "-c", conf, "-t",
                         write_targets("127.0.0.1 " + oid + " 32 public " + table + " 1\n")}));
  ASSERT_TRUE(run.wait_for("Poll round 1 complete.", 1, 20s)) << run.out() << run.err();
  EXPECT_EQ(run.stop(), 1);
  const std::string out = run.out();
  EXPECT_EQ(count_of(out, "*** State file "), std::string(c.message).empty() ? 0u : 1u) << out;
  if (*c.message != '\0') {
    EXPECT_EQ(count_of(out, std::string("*** State file ") + state_ + " not used (" + c.message +
                                "), first polls are normalised.\n"),
              1u)
        << out;
  }
  EXPECT_EQ(count_of(out, "First Poll, Normalizing"), c.first_row == 0 ? 1u : 0u) << out;
  EXPECT_EQ(stored(table, 1).first, c.first_row) << out;
  // The run wrote a whole file of its own, with the reading it took.
  SavedState back;
  ASSERT_EQ(parse_state(read_file(state_), &back), StateParse::kOk);
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].reading, 5000u);
  EXPECT_EQ(sanitizer_report(run.err()), "") << run.err();
}

INSTANTIATE_TEST_SUITE_P(Files, UnusedTest,
                         testing::Values(UnusedCase{"fits", 5, 32, 1, "", "", 4000},
                                         UnusedCase{"stale", 61, 32, 1, "", "too old", 0},
                                         UnusedCase{"other_bits", 5, 64, 1, "", "", 0},
                                         UnusedCase{"other_id", 5, 32, 2, "", "", 0},
                                         UnusedCase{"corrupt", 5, 32, 1, "flip", "corrupt", 0},
                                         UnusedCase{"truncated", 5, 32, 1, "cut", "truncated", 0}),
                         [](const testing::TestParamInfo<UnusedCase>& info) {
                           return std::string(info.param.name);
                         });

// Something else at the path: one line, and the file replaced by the poller's own.
TEST_F(StateFileTest, ForeignFileIsNotTrusted) {
  const std::string table = "sf_foreign";
  make_table(table);
  const std::string oid = ".1.3.6.1.4.1.99999.61.4.0";
  ASSERT_EQ(set_snmp_value(oid, "counter", "777"), 0);
  warm_agent(snmp_port(), env_);
  ASSERT_EQ(write_file(state_, "127.0.0.1 " + oid + " 32 public " + table + " 1 10\n"), 0);
  PollerProcess run(run_dir(1), env_);
  ASSERT_TRUE(run.start({"-m", "-vv", "-c", write_config(1, ""), "-t",
                         write_targets("127.0.0.1 " + oid + " 32 public " + table + " 1\n")}));
  ASSERT_TRUE(run.wait_for("Poll round 1 complete.", 1, 20s)) << run.out() << run.err();
  EXPECT_EQ(run.stop(), 1);
  EXPECT_EQ(count_of(run.out(), "*** State file " + state_ +
                                    " not used (not a state file), first polls are normalised.\n"),
            1u)
      << run.out();
  EXPECT_EQ(stored(table, 1).second, 0u);
  SavedState back;
  EXPECT_EQ(parse_state(read_file(state_), &back), StateParse::kOk);
}

}  // namespace
