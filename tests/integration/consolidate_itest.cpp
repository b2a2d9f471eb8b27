// Tests of kelpconsolidate against the private MariaDB server, through the
// program and its own account: hour and day steps equal to the figures of the
// raw rows they cover (computed here by the server, independently), runs
// killed at any point and resumed giving the same tables as one uninterrupted
// run (also with the id batches on four connections at once, -j 4), late rows
// picked up, retention that removes only consolidated days, sums exact past 64
// bits, tables of other column types left alone, and the program's own words:
// its summary line, its usage, a refused login.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/db_session.h"
#include "tests/integration/harness.h"

extern char** environ;

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr const char* kConsolidator = "kelpconsolidate";

class ConsolidateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    conf_ = dir_.file("kelp.conf");
    ASSERT_EQ(write_file(conf_,
                         "Interval\t300\nHighSkewSlop\t1.5\nLowSkewSlop\t0.75\n"
                         "DB_Host\tlocalhost\nDB_Database\tkelp\n"
                         "DB_User\tkelpconsolidate\nDB_Pass\tkelpconsolidate\n"),
              0);
    const Rows now = query_rows("SELECT UNIX_TIMESTAMP()");
    ASSERT_EQ(now.size(), 1u);
    now_ = std::stoll(now[0][0]);
  }
  void TearDown() override {
    for (const std::string& t : tables_) {
      run_sql("DROP TABLE IF EXISTS " + sql_identifier(t));
      for (const char* suffix : {"_hour", "_day"})
        query_rows_as(kConsolidator, "DELETE FROM `kelp_steps`." + sql_identifier(t + suffix));
      query_rows_as(kConsolidator,
                    "DELETE FROM `kelp_steps`.`consolidate_state` WHERE `data_table`='" + t + "'");
    }
  }

  // A data table of the poller's shape, named after the test.
  std::string make_table(const std::string& suffix = "") {
    const std::string name =
        std::string("cons_") + testing::UnitTest::GetInstance()->current_test_info()->name() +
        suffix;
    tables_.push_back(name);
    run_sql("DROP TABLE IF EXISTS " + sql_identifier(name));
    EXPECT_EQ(run_sql("CREATE TABLE " + sql_identifier(name) + " LIKE `traffic`"), 0);
    return name;
  }

  // Rows every 300 s (a few seconds off) for `days` days up to about now, for
  // `ids`, with a gap every 97 rows so some rows have no rate of their own.
  void fill(const std::string& table, int days, std::vector<int> ids) {
    const int64_t rows = int64_t{days} * 288;
    const int64_t first = (now_ / 300) * 300 - 300 * rows;
    for (int id : ids) {
      ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table) + " SELECT " + std::to_string(id) +
                        ", FROM_UNIXTIME(" + std::to_string(first) +
                        " + 300 * seq + (seq * 7) % 11 - 5), (seq * 7919 + " +
                        std::to_string(id * 104729) + ") % 2000003 FROM seq_1_to_" +
                        std::to_string(rows - 1) + " WHERE seq % 97 <> 13"),
                0);
    }
  }

  RunResult consolidate(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "-c", conf_});
    RunOptions opt;
    opt.timeout_seconds = 90;
    return run_program(bin_dir() + "/kelpconsolidate", args, opt);
  }

  Rows steps(const std::string& table, const char* suffix) {
    return query_rows_as(kConsolidator,
                         "SELECT `id`, `step`, `nrows`, `sum_counter`, `first_time`, `last_time`, "
                         "`rated`, `rated_counter`, `rated_seconds`, ROUND(`rate_max`, 6), "
                         "ROUND(`rate_sum`, 3), ROUND(`rate_last`, 6) FROM `kelp_steps`." +
                             sql_identifier(table + suffix) + " ORDER BY `id`, `step`");
  }

  // The same figures per step of `length` seconds, computed by the server from
  // the raw rows alone (each row's elapsed time by LAG over the whole id).
  Rows expected(const std::string& table, int64_t length) {
    const std::string len = std::to_string(length);
    return query_rows(
        "SELECT `id`, `s`, COUNT(*), SUM(`counter`), MIN(`t`), MAX(`t`), SUM(`ok`), "
        "SUM(IF(`ok`, `counter`, 0)), SUM(IF(`ok`, `el`, 0)), "
        "ROUND(COALESCE(MAX(IF(`ok`, `counter` / CAST(`el` AS DOUBLE), NULL)), 0), 6), "
        "ROUND(COALESCE(SUM(IF(`ok`, `counter` / CAST(`el` AS DOUBLE), NULL)), 0), 3), NULL "
        "FROM (SELECT `id`, FLOOR(`t` / " + len + ") * " + len + " AS `s`, `t`, `counter`, `el`, "
        "COALESCE(`el` BETWEEN 225 AND 450, 0) AS `ok` FROM (SELECT `id`, "
        "UNIX_TIMESTAMP(`dtime`) AS `t`, `counter`, UNIX_TIMESTAMP(`dtime`) - "
        "LAG(UNIX_TIMESTAMP(`dtime`)) OVER (PARTITION BY `id` ORDER BY `dtime`) AS `el` FROM " +
        sql_identifier(table) + ") `x`) `y` GROUP BY `id`, `s` ORDER BY `id`, `s`");
  }

  int64_t raw_count(const std::string& table, const std::string& where = "1") {
    const Rows r = query_rows("SELECT COUNT(*) FROM " + sql_identifier(table) + " WHERE " + where);
    return r.empty() ? -1 : std::stoll(r[0][0]);
  }

  // Steps without the last column (the newest rate, which the server's
  // figures above leave out).
  static Rows without_last(Rows rows) {
    for (auto& r : rows) r.back() = "NULL";
    return rows;
  }

  TempDir dir_;
  std::string conf_;
  int64_t now_ = 0;
  std::vector<std::string> tables_;
};

TEST_F(ConsolidateTest, StepsEqualTheRawRowsAndASecondRunChangesNothing) {
  const std::string table = make_table();
  fill(table, 4, {1, 2, 7});
  const RunResult first = consolidate({"-t", table});
  ASSERT_TRUE(first.exited && first.exit_code == 0) << first.err;
  const Rows hours = steps(table, "_hour");
  ASSERT_GE(hours.size(), 3u * 4 * 24);
  EXPECT_EQ(without_last(hours), expected(table, 3600));
  EXPECT_EQ(without_last(steps(table, "_day")), expected(table, 86400));
  // Sums exact: the table's total equals the sum of its day steps.
  const Rows total = query_rows("SELECT SUM(`counter`), COUNT(*) FROM " + sql_identifier(table));
  const Rows day_total = query_rows_as(
      kConsolidator, "SELECT SUM(`sum_counter`), SUM(`nrows`) FROM `kelp_steps`." +
                         sql_identifier(table + "_day"));
  EXPECT_EQ(total, day_total);

  const RunResult second = consolidate({"-t", table});
  ASSERT_TRUE(second.exited && second.exit_code == 0) << second.err;
  EXPECT_NE(second.err.find(table + ": "), std::string::npos) << second.err;
  EXPECT_NE(second.err.find(" 0 hour and 0 day steps written"), std::string::npos) << second.err;
  EXPECT_EQ(steps(table, "_hour"), hours);
}

// The ids are found by scanning the index in statements of growing and
// shrinking size: thousands of ids of one row each, then ids of days of rows,
// then single rows again; every id's rows are all in its day steps.
TEST_F(ConsolidateTest, IdsOfOneRowAndOfDaysOfRowsAreAllFound) {
  const std::string table = make_table();
  const std::string single = "INSERT INTO " + sql_identifier(table) +
                             " SELECT seq, FROM_UNIXTIME(" + std::to_string(now_ - 7200) +
                             " + seq % 3600), seq * 3 FROM ";
  ASSERT_EQ(run_sql(single + "seq_1_to_3000"), 0);
  fill(table, 3, {4001, 4002, 4003});
  ASSERT_EQ(run_sql(single + "seq_5001_to_5200"), 0);
  const RunResult run = consolidate({"-t", table});
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  const Rows per_id = query_rows_as(kConsolidator, "SELECT `id`, SUM(`nrows`) FROM `kelp_steps`." +
                                                       sql_identifier(table + "_day") +
                                                       " GROUP BY `id` ORDER BY `id`");
  EXPECT_EQ(per_id.size(), 3203u);
  EXPECT_EQ(per_id, query_rows("SELECT `id`, COUNT(*) FROM " + sql_identifier(table) +
                               " GROUP BY `id` ORDER BY `id`"));
}

// Starts the consolidator, waits until its hour table of `table` holds at
// least `progress` rows, then kills it with SIGKILL. Returns whether it was
// killed before it ended by itself.
bool kill_during_run(const std::string& bin, const std::vector<std::string>& args,
                     const std::string& table, int64_t progress) {
  std::vector<std::string> words = args;
  words.insert(words.begin(), bin);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool killed = false;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    const Rows n = query_rows_as(kConsolidator, "SELECT COUNT(*) FROM `kelp_steps`." +
                                                    sql_identifier(table + "_hour"));
    if (!n.empty() && std::stoll(n[0][0]) >= progress) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!killed) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return killed;
}

TEST_F(ConsolidateTest, RunsKilledAndResumedGiveTheTablesOfOneRun) {
  const std::string whole = make_table("_whole");
  const std::string cut = make_table("_cut");
  fill(whole, 20, {1, 2, 3, 4});
  ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(cut) + " SELECT * FROM " +
                    sql_identifier(whole)),
            0);
  const RunResult one = consolidate({"-t", whole});
  ASSERT_TRUE(one.exited && one.exit_code == 0) << one.err;
  const int64_t all_hours = static_cast<int64_t>(steps(whole, "_hour").size());

  // One id per statement, so the run takes many statements; killed three
  // times at growing progress, then left to finish.
  int kills = 0;
  for (int64_t progress : {int64_t{1}, all_hours / 3, all_hours * 2 / 3}) {
    if (kill_during_run(bin_dir() + "/kelpconsolidate", {"-c", conf_, "-b", "1", "-t", cut}, cut,
                        progress))
      kills++;
  }
  EXPECT_GE(kills, 1) << "no run was killed before it ended";
  const RunResult rest = consolidate({"-t", cut});
  ASSERT_TRUE(rest.exited && rest.exit_code == 0) << rest.err;
  EXPECT_EQ(steps(cut, "_hour"), steps(whole, "_hour"));
  EXPECT_EQ(steps(cut, "_day"), steps(whole, "_day"));
}

// -j 4: the id batches of each chunk on four connections at once give the
// tables of one connection, in one run and in runs killed and resumed.
TEST_F(ConsolidateTest, ConnectionsAtOnceGiveTheTablesOfOne) {
  const std::string one = make_table("_one");
  const std::string four = make_table("_four");
  const std::string cut = make_table("_cut");
  fill(one, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const std::string& t : {four, cut})
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(t) + " SELECT * FROM " +
                      sql_identifier(one)),
              0);
  const RunResult serial = consolidate({"-t", one});
  ASSERT_TRUE(serial.exited && serial.exit_code == 0) << serial.err;
  const RunResult at_once = consolidate({"-j", "4", "-b", "2", "-t", four});
  ASSERT_TRUE(at_once.exited && at_once.exit_code == 0) << at_once.err;
  const Rows hours = steps(one, "_hour");
  EXPECT_EQ(without_last(hours), expected(one, 3600));
  EXPECT_EQ(steps(four, "_hour"), hours);
  EXPECT_EQ(steps(four, "_day"), steps(one, "_day"));
  EXPECT_NE(at_once.err.find(four + ": "), std::string::npos) << at_once.err;
  const std::string counts = serial.err.substr(serial.err.rfind(one + ": ") + one.size());
  EXPECT_NE(at_once.err.find(four + counts), std::string::npos)
      << "the same counts as one connection's: " << serial.err << at_once.err;

  const int64_t all_hours = static_cast<int64_t>(hours.size());
  int kills = 0;
  for (int64_t progress : {int64_t{1}, all_hours / 3, all_hours * 2 / 3}) {
    if (kill_during_run(bin_dir() + "/kelpconsolidate",
                        {"-c", conf_, "-j", "4", "-b", "1", "-t", cut}, cut, progress))
      kills++;
  }
  EXPECT_GE(kills, 1) << "no run was killed before it ended";
  const RunResult rest = consolidate({"-j", "4", "-t", cut});
  ASSERT_TRUE(rest.exited && rest.exit_code == 0) << rest.err;
  EXPECT_EQ(steps(cut, "_hour"), hours);
  EXPECT_EQ(steps(cut, "_day"), steps(one, "_day"));
}

TEST_F(ConsolidateTest, LateRowsArePickedUp) {
  const std::string table = make_table();
  fill(table, 3, {5});
  ASSERT_EQ(consolidate({"-t", table}).exit_code, 0);
  // A row that commits late within the re-checked hours, and one three days
  // back (a restore): the first run takes the first; -l reaching back the other.
  // Both 1000 s into their hour, so that the row after each (300 s on) and
  // whose rate it changes is in the same hour.
  const int64_t recent = now_ / 3600 * 3600 - 3600 + 1000;
  const int64_t old = (now_ - 3 * 86400) / 3600 * 3600 + 3600 + 1000;
  for (int64_t t : {recent, old})
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table) + " VALUES (5, FROM_UNIXTIME(" +
                      std::to_string(t) + "), 123456789)"),
              0);
  ASSERT_EQ(consolidate({"-t", table}).exit_code, 0);
  const Rows want = expected(table, 3600);
  const Rows got = without_last(steps(table, "_hour"));
  ASSERT_EQ(got.size(), want.size());
  const std::string recent_hour = std::to_string(recent / 3600 * 3600);
  const std::string old_hour = std::to_string(old / 3600 * 3600);
  for (size_t i = 0; i < got.size(); i++) {
    if (got[i][1] == old_hour)
      EXPECT_NE(got[i], want[i]) << "a row older than the re-checked hours waits for -l";
    else
      EXPECT_EQ(got[i], want[i]) << "hour " << got[i][1] << " (late row in " << recent_hour << ")";
  }
  ASSERT_EQ(consolidate({"-t", table, "-l", "100"}).exit_code, 0);
  EXPECT_EQ(without_last(steps(table, "_hour")), expected(table, 3600));
  EXPECT_EQ(without_last(steps(table, "_day")), expected(table, 86400));
}

TEST_F(ConsolidateTest, RetentionRemovesOnlyConsolidatedDays) {
  const std::string table = make_table();
  fill(table, 12, {1, 2});
  const int64_t rows = raw_count(table);
  ASSERT_EQ(consolidate({"-t", table}).exit_code, 0);
  EXPECT_EQ(raw_count(table), rows) << "no age, nothing removed";
  const Rows hours = steps(table, "_hour");
  const Rows days = steps(table, "_day");

  // A late row in a day 9 days back, not consolidated (outside the re-checked hours).
  const int64_t late = (now_ / 86400 - 9) * 86400 + 7 * 3600 + 123;
  const int64_t late_day = late / 86400 * 86400;
  const std::string late_span = "`id`=2 AND `dtime` >= FROM_UNIXTIME(" + std::to_string(late_day) +
                                ") AND `dtime` < FROM_UNIXTIME(" +
                                std::to_string(late_day + 86400) + ")";
  const int64_t late_day_rows = raw_count(table, late_span) + 1;
  ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table) + " VALUES (2, FROM_UNIXTIME(" +
                    std::to_string(late) + "), 5)"),
            0);
  const RunResult kept = consolidate({"-t", table, "-r", "5"});
  ASSERT_TRUE(kept.exited && kept.exit_code == 0) << kept.err;
  const int64_t cutoff = (now_ - 5 * 86400) / 86400 * 86400;
  const std::string older = "`dtime` < FROM_UNIXTIME(" + std::to_string(cutoff) + ")";
  EXPECT_EQ(raw_count(table, older + " AND NOT (" + late_span + ")"), 0);
  EXPECT_EQ(raw_count(table, late_span), late_day_rows)
      << "the day with a row its steps lack keeps all its rows";
  // At least the 4 whole days before today (today may have no row yet just after midnight).
  EXPECT_GT(raw_count(table, "NOT (" + older + ")"), 4 * 288);
  EXPECT_EQ(steps(table, "_hour"), hours) << "raw retention leaves the steps";
  EXPECT_EQ(steps(table, "_day"), days);

  // A run that re-checks 300 hours consolidates the late row (and removes
  // nothing it re-checks); the next run removes that day too, hour steps
  // older than 7 days and day steps older than 10 days.
  ASSERT_EQ(consolidate({"-t", table, "-l", "300", "-r", "5"}).exit_code, 0);
  EXPECT_EQ(raw_count(table, late_span), late_day_rows);
  ASSERT_EQ(consolidate({"-t", table, "-r", "5", "-H", "7", "-D", "10"}).exit_code, 0);
  EXPECT_EQ(raw_count(table, older), 0);
  const std::string h_cut = std::to_string((now_ - 7 * 86400) / 86400 * 86400);
  const std::string d_cut = std::to_string((now_ - 10 * 86400) / 86400 * 86400);
  auto count_steps = [&](const char* suffix, const std::string& where) {
    const Rows r = query_rows_as(kConsolidator, "SELECT COUNT(*) FROM `kelp_steps`." +
                                                    sql_identifier(table + suffix) + " WHERE " +
                                                    where);
    return r.empty() ? -1 : std::stoll(r[0][0]);
  };
  EXPECT_EQ(count_steps("_hour", "`step` < " + h_cut), 0);
  EXPECT_GT(count_steps("_hour", "`step` >= " + h_cut), 2 * 6 * 24);
  EXPECT_EQ(count_steps("_day", "`step` < " + d_cut), 0);
  // The day steps that the first run made from that day on are all kept (10
  // or 11 per id: today has none yet in the first minutes after midnight).
  const long long kept_days = std::count_if(days.begin(), days.end(), [&](const auto& row) {
    return std::stoll(row[1]) >= std::stoll(d_cut);
  });
  EXPECT_GE(kept_days, 2 * 10);
  EXPECT_EQ(count_steps("_day", "`step` >= " + d_cut), kept_days);
}

// Two rows of 2^64 - 1 in one hour: the hour and the day hold 2^65 - 2, and
// retention finds that day consolidated (the server's exact sum agrees).
TEST_F(ConsolidateTest, SumsAreExactPast64Bits) {
  const std::string table = make_table();
  const int64_t day = (now_ / 86400 - 3) * 86400;
  for (int64_t t : {day + 3600, day + 3900})
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table) + " VALUES (9, FROM_UNIXTIME(" +
                      std::to_string(t) + "), 18446744073709551615)"),
              0);
  const RunResult run = consolidate({"-t", table});
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  const Rows hours = steps(table, "_hour");
  ASSERT_EQ(hours.size(), 1u);
  EXPECT_EQ(hours[0][3], "36893488147419103230") << "sum_counter";
  EXPECT_EQ(hours[0][7], "18446744073709551615") << "rated_counter: the second row's alone";
  const Rows days = steps(table, "_day");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0][3], "36893488147419103230");
  const RunResult retained = consolidate({"-t", table, "-r", "1"});
  ASSERT_TRUE(retained.exited && retained.exit_code == 0) << retained.err;
  EXPECT_EQ(raw_count(table), 0) << retained.err;
}

// Step tables made before the sums were DECIMAL (BIGINT UNSIGNED): a sum past
// 2^64 is never stored wrapped; the run fails naming the ALTER that widens them.
// (The account cannot drop tables: a table left by an earlier run of the test
// on the same server has this layout too.)
TEST_F(ConsolidateTest, StepTablesTooNarrowForASumAreNotWrittenWrapped) {
  const std::string table = make_table();
  for (const char* suffix : {"_hour", "_day"}) {
    bool ok = false;
    query_rows_as(kConsolidator,
                  "CREATE TABLE IF NOT EXISTS `kelp_steps`." + sql_identifier(table + suffix) +
                      " (`id` INT NOT NULL, `step` BIGINT NOT NULL, `nrows` INT UNSIGNED NOT "
                      "NULL, `sum_counter` BIGINT UNSIGNED NOT NULL, `first_time` BIGINT NOT "
                      "NULL, `last_time` BIGINT NOT NULL, `rated` INT UNSIGNED NOT NULL, "
                      "`rated_counter` BIGINT UNSIGNED NOT NULL, `rated_seconds` BIGINT UNSIGNED "
                      "NOT NULL, `rate_sum` DOUBLE NOT NULL, `rate_max` DOUBLE NOT NULL, "
                      "`rate_last` DOUBLE NULL, PRIMARY KEY (`id`, `step`)) ENGINE=InnoDB",
                  &ok);
    ASSERT_TRUE(ok);
  }
  const int64_t hour = (now_ / 86400 - 3) * 86400 + 7200;
  for (int64_t t : {hour, hour + 300})
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table) + " VALUES (4, FROM_UNIXTIME(" +
                      std::to_string(t) + "), 18446744073709551615)"),
              0);
  // The same from a worker of -j: its message, the table failed, status 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-t", table}, std::vector<std::string>{"-j", "4", "-t", table}}) {
    const RunResult run = consolidate(args);
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("kelpconsolidate: id 4 step " + std::to_string(hour) +
                           ": a sum (36893488147419103230, 18446744073709551615) is more than the "
                           "columns of `kelp_steps`.`" +
                           table +
                           "_hour` hold; widen them: ALTER "
                           "TABLE `kelp_steps`.`" +
                           table +
                           "_hour` MODIFY `sum_counter` "
                           "DECIMAL(39,0) NOT NULL"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("kelpconsolidate: " + table + " not brought up to date"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(steps(table, "_hour").empty()) << "no wrapped sum stored";
}

// A table with the data table's column names but other types: nothing of it
// is read (a negative counter would read as a huge one), no step table is made.
TEST_F(ConsolidateTest, TablesOfOtherColumnTypesAreLeftAlone) {
  const struct {
    const char* columns;
    const char* row;
    const char* why;
  } cases[] = {
      {"`id` INT NOT NULL, `dtime` DATETIME NOT NULL, `counter` BIGINT NOT NULL", "-5",
       "column `counter` is bigint(20), not bigint unsigned"},
      {"`id` INT UNSIGNED NOT NULL, `dtime` DATETIME NOT NULL, `counter` BIGINT UNSIGNED NOT NULL",
       "5", "column `id` is int(10) unsigned, not int"},
      {"`id` INT NOT NULL, `dtime` DATETIME NOT NULL, `counter` DOUBLE NOT NULL", "5.5",
       "column `counter` is double, not bigint unsigned"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string table = make_table("_" + std::to_string(n++));
    ASSERT_EQ(run_sql("DROP TABLE " + sql_identifier(table)), 0);
    ASSERT_EQ(run_sql("CREATE TABLE " + sql_identifier(table) + " (" + c.columns + ")"), 0);
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table) + " VALUES (1, FROM_UNIXTIME(" +
                      std::to_string(now_ - 7200) + "), " + c.row + ")"),
              0);
    const RunResult run = consolidate({"-t", table});
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exit_code, 1) << c.why;
    EXPECT_NE(run.err.find("kelpconsolidate: " + table + " left alone: " + c.why +
                           " (a data table has `id` INT, `dtime` DATETIME and `counter` BIGINT "
                           "UNSIGNED, as sql/schema.sql makes `traffic`)\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(", 1 table left alone"), std::string::npos) << run.out;
    const Rows made = query_rows_as(
        kConsolidator,
        "SELECT COUNT(*) FROM `information_schema`.`TABLES` WHERE `TABLE_SCHEMA`='kelp_steps' "
        "AND `TABLE_NAME` LIKE '" +
            table + "\\_%'");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0][0], "0") << "no step table for " << table;
  }
  const RunResult none = consolidate({"-t", "cons_no_such_table"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(
      none.err.find("kelpconsolidate: cons_no_such_table left alone: no such table in kelp\n"),
      std::string::npos)
      << none.err;
}

// Off a terminal a run ends with one summary line on standard output (none
// with -q), its figures those of the run.
TEST_F(ConsolidateTest, OneSummaryLineOffATerminal) {
  const std::string table = make_table();
  fill(table, 1, {3});
  const int64_t rows = raw_count(table);
  RunOptions opt;
  opt.timeout_seconds = 60;
  const RunResult run =
      run_program(bin_dir() + "/kelpconsolidate", {"-c", conf_, "-t", table}, opt);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  EXPECT_EQ(run.err, "") << "no progress off a terminal";
  const std::string hour_steps = std::to_string(steps(table, "_hour").size());
  const std::string day_steps = std::to_string(steps(table, "_day").size());
  EXPECT_THAT(run.out,
              testing::MatchesRegex(
                  "kelpconsolidate: 1 table in [0-9]+\\.[0-9] s: " + std::to_string(rows) +
                  " raw rows read \\([0-9]+ rows/s\\), " + hour_steps + " hour and " + day_steps +
                  " day steps written, 0 raw rows, 0 hour and 0 day steps removed\n"));
  const RunResult quiet =
      run_program(bin_dir() + "/kelpconsolidate", {"-q", "-c", conf_, "-t", table}, opt);
  ASSERT_TRUE(quiet.exited && quiet.exit_code == 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
}

// On a terminal (script(1) gives the run one) standard error shows the
// progress line, drawn over itself and cleared at the end; the summary follows.
TEST_F(ConsolidateTest, ProgressOnATerminal) {
  const std::string table = make_table();
  fill(table, 2, {3, 4});
  const std::string typescript = dir_.file("typescript");
  RunOptions opt;
  opt.timeout_seconds = 60;
  const RunResult run = run_program(
      "script", {"-qfec", bin_dir() + "/kelpconsolidate -c " + conf_ + " -t " + table, typescript},
      opt);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  const std::string shown = read_file(typescript);
  EXPECT_NE(shown.find("\rtable 1/1 " + table + ": steps, chunk 1/"), std::string::npos) << shown;
  EXPECT_NE(shown.find(", ids "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[Kkelpconsolidate: 1 table in "), std::string::npos)
      << "the line cleared before the summary: " << shown;
}

// -h answers with the usage, which names every option of the manual page.
TEST_F(ConsolidateTest, HelpListsEveryOptionOfTheManual) {
  const RunResult help = run_program(bin_dir() + "/kelpconsolidate", {"-h"});
  ASSERT_TRUE(help.exited && help.exit_code == 0) << help.err;
  EXPECT_EQ(help.err, "");
  const std::string manual = read_file(source_dir() + "/man/kelpconsolidate.8");
  ASSERT_FALSE(manual.empty());
  int options = 0;
  for (const std::string& option : manual_options(manual)) {
    options++;
    EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option << " in\n"
                                                                     << help.out;
  }
  EXPECT_GE(options, 10) << "options found in the manual";
  const RunResult wrong = run_program(bin_dir() + "/kelpconsolidate", {"-x"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.err.rfind("kelpconsolidate: unknown option or missing value: -x\nusage: ", 0), 0u)
      << wrong.err;
}

// A refused login names the settings and the file they came from.
TEST_F(ConsolidateTest, ARefusedLoginNamesTheSettingsToCheck) {
  const std::string conf = dir_.file("wrong.conf");
  ASSERT_EQ(write_file(conf, "DB_Host\tlocalhost\nDB_User\tkelpconsolidate\nDB_Pass\twrong\n"), 0);
  const RunResult run = run_program(bin_dir() + "/kelpconsolidate", {"-c", conf});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("Access denied"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("kelpconsolidate: check DB_Host (localhost), DB_Database (kelp), DB_User "
                         "(kelpconsolidate) and DB_Pass in " +
                         conf + ", and that the server runs\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
