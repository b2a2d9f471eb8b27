// Tests of the data table layouts of sql/ against the private MariaDB server:
// the same rows in the RocksDB and the month-partitioned layouts (made from
// sql/rocksdb.sql or converted by scripts/kelp-layout migrate) give the same
// steps and legends as in the plain layout, kelppoll's rows are stored the
// same, and a month that is consolidated is dropped while others are kept.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/db_session.h"
#include "tests/integration/harness.h"

namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

// A multiple of both 3600 and 86400, so hour and day steps counted from the epoch begin exactly at
// this second.
constexpr int64_t kBase = 1735689600;  // 2025-01-01 00:00 UTC
constexpr int64_t kDay = 86400;
// 288 is 86400 / 300, so this is 12960 rows per id. A filled table of three ids holds 38880 rows,
// and 38881 with the repeated row that fill() adds.
constexpr int64_t kRows = 45 * 288;  // 45 days of 5-minute rows per id
// The poller test's own gauges.
constexpr const char* kOidA = ".1.3.6.1.4.1.99999.41.1.0";
constexpr const char* kOidB = ".1.3.6.1.4.1.99999.41.2.0";

// Works on its own copy of the text and resumes the search behind each inserted `to`, so a
// replacement that contains `from` is not replaced again. `from` must not be empty: an empty one
// matches everywhere and the loop would never end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    // A last line without a newline still counts. With text that ends in a newline the loop stops
    // there, so no empty line is added after it.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    // rfind from position 0 can match at the start only, which makes this a prefix test without a
    // search through the line.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    from = end + 1;
  }
  return out;
}

// Shared steps of the layout tests: fresh() and fill() make a table, layout() converts it or drops
// its months, consolidate() builds its steps, and steps() and legends() read back what is compared
// between tables. Helpers that use ASSERT return void, as GoogleTest requires; those that return a
// value use EXPECT.
class StorageLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    // Exactly one row means the engine is both known and enabled. An engine listed with another
    // SUPPORT value gives no row, and the test then fails here with a hint rather than later at a
    // CREATE TABLE.
    ASSERT_EQ(query_rows("SELECT 1 FROM information_schema.ENGINES WHERE ENGINE='ROCKSDB' "
                         "AND SUPPORT IN ('YES', 'DEFAULT')")
                  .size(),
              1u)
        << "the test server has no RocksDB engine: run scripts/install-deps";
    // Both programs get the same settings and differ only in the database account they log in
    // with.
    const std::string common = "Interval\t300\nDB_Host\tlocalhost\nDB_Database\tkelp\n";
    ASSERT_EQ(write_file(dir_.file("consolidate.conf"),
                         common + "DB_User\tkelpconsolidate\nDB_Pass\tkelpconsolidate\n"),
              0);
    ASSERT_EQ(write_file(dir_.file("web.conf"), common + "DB_User\tkelpweb\nDB_Pass\tkelpweb\n"),
              0);
  }
  void TearDown() override {
    // The list also holds _premigrate names that were never created, hence IF EXISTS.
    for (const std::string& t : tables_) run_sql("DROP TABLE IF EXISTS " + sql_identifier(t));
  }

  void fresh(const std::string& table, const std::string& create) {
    // Both names are noted before the first ASSERT, so TearDown drops the tables even when a
    // statement below fails. The _premigrate table is where a migration leaves the original rows;
    // one left by an earlier run has to go as well.
    tables_.push_back(table);
    tables_.push_back(table + "_premigrate");
    ASSERT_EQ(run_sql("DROP TABLE IF EXISTS " + sql_identifier(table)), 0);
    ASSERT_EQ(run_sql("DROP TABLE IF EXISTS " + sql_identifier(table + "_premigrate")), 0);
    ASSERT_EQ(run_sql(create), 0) << create;
  }

  // Three ids of 45 days, and a second row of id 1 equal to one it has (same
  // second, same counter): every layout keeps both.
  static void fill(const std::string& table) {
    // The MariaDB sequence tables supply the numbers without stored rows. Row r of id i lies at
    // kBase + 300 x r, so the first is at 00:05 and the last at midnight after day 45. The counter
    // runs from 300 to 30000 in multiples of 300: r = 1, i = 1 gives 300 x (38 % 100 + 1) = 11700.
    ASSERT_EQ(
        run_sql("INSERT INTO " + sql_identifier(table) + " SELECT i.seq, FROM_UNIXTIME(" +
                std::to_string(kBase) + " + 300 * r.seq), 300 * ((r.seq * 37 + i.seq) % 100 + 1) " +
                "FROM seq_1_to_" + std::to_string(kRows) + " r JOIN seq_1_to_3 i"),
        0);
    // Copies the row of r = 1000, which is 300000 s after kBase: 2025-01-04 11:20 UTC.
    ASSERT_EQ(
        run_sql("INSERT INTO " + sql_identifier(table) + " SELECT `id`, `dtime`, `counter` FROM " +
                sql_identifier(table) + " WHERE `id` = 1 AND `dtime` = FROM_UNIXTIME(" +
                std::to_string(kBase + 300 * 1000) + ")"),
        0);
  }

  RunResult run(const std::string& program, const std::vector<std::string>& args) {
    RunOptions opt;
    opt.timeout_seconds = 90;
    return run_program(program, args, opt);
  }

  // scripts/kelp-layout as the server's administrator (the test server's own user).
  RunResult layout(const std::vector<std::string>& args) {
    std::vector<std::string> all = {source_dir() + "/scripts/kelp-layout"};
    all.insert(all.end(), args.begin(), args.end());
    // A user id without a passwd entry gives null, and the name falls back to root.
    // MYSQL_UNIX_PORT has to be set, because a string cannot be built from the null that getenv
    // returns otherwise.
    const passwd* pw = getpwuid(getuid());
    all.insert(all.end(), {"--", std::string("--socket=") + getenv("MYSQL_UNIX_PORT"),
                           std::string("--user=") + (pw ? pw->pw_name : "root")});
    return run("bash", all);
  }

  void consolidate(const std::string& table) {
    const RunResult c =
        run(bin_dir() + "/kelpconsolidate", {"-c", dir_.file("consolidate.conf"), "-t", table});
    ASSERT_TRUE(c.exited && c.exit_code == 0) << c.err;
  }

  static Rows steps(const std::string& table, const char* level) {
    bool ok = false;
    // The ORDER BY gives a fixed order, so the results of two tables can be compared with ==. `ok`
    // tells a failed query from a table without rows.
    Rows rows = query_rows_as("kelpconsolidate",
                              "SELECT * FROM `kelp_steps`." + sql_identifier(table + "_" + level) +
                                  " ORDER BY `id`, `step`",
                              &ok);
    EXPECT_TRUE(ok);
    return rows;
  }

  // The trace lines of kelpplot -v for ids 1 to 3 of `table`, the table's
  // name in them replaced by TABLE.
  std::vector<std::string> legends(const std::string& table, int64_t begin, int64_t end,
                                   bool with_steps) {
    std::vector<std::string> args = {"-v", "-c", dir_.file("web.conf"), "-o", dir_.file("g.png")};
    // One -t and -i pair per id puts all three ids into a single run; begin and end have to follow
    // the options.
    for (const char* id : {"1", "2", "3"}) args.insert(args.end(), {"-t", table, "-i", id});
    if (with_steps) args.push_back("-s");
    args.push_back(std::to_string(begin));
    args.push_back(std::to_string(end));
    const RunResult r = run(bin_dir() + "/kelpplot", args);
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
    std::vector<std::string> out;
    // Lines are collected prefix by prefix, so the result holds all legends first, then the row
    // counts, then the sources. Order is compared within a prefix, not between them.
    for (const char* prefix : {"  Legend:", "  Retrieved", "  Source:"})
      for (const std::string& line : lines_with(r.err, prefix))
        out.push_back(replace_all(line, table, "TABLE"));
    // Two empty lists would compare equal, so a run that traced nothing has to fail here.
    EXPECT_FALSE(out.empty()) << r.err;
    return out;
  }

  TempDir dir_;
  // Plain names, quoted by sql_identifier only when they are dropped.
  std::vector<std::string> tables_;
};

// The plain table is filled and consolidated first and its steps and legends become the reference.
// Each other layout then gets the same rows and has to give equal results.
TEST_F(StorageLayoutTest, EveryLayoutGivesTheStepsAndLegendsOfThePlainOne) {
  fresh("sl_plain", "CREATE TABLE `sl_plain` LIKE `traffic`");
  fill("sl_plain");
  consolidate("sl_plain");
  const Rows hours = steps("sl_plain", "hour");
  const Rows days = steps("sl_plain", "day");
  // 3 x 1080 + 3 = 3243. The row at midnight after day 45 begins hour 1081 of each id.
  ASSERT_EQ(hours.size(), 3u * 45 * 24 + 3);  // the last row of each id opens an hour
  // One day from the rows, a week with steps, and the full 45 days both with and without steps.
  const struct Span {
    int64_t begin, end;
    bool steps;
  } spans[] = {{kBase + 3 * kDay, kBase + 4 * kDay, false},
               {kBase + kDay, kBase + 8 * kDay, true},
               {kBase, kBase + 45 * kDay, true},
               {kBase, kBase + 45 * kDay, false}};
  // One list per span, in the order of `spans`; the loop over the cases looks them up by the same
  // index.
  std::vector<std::vector<std::string>> want;
  for (const Span& s : spans) want.push_back(legends("sl_plain", s.begin, s.end, s.steps));

  const std::string rocksdb_sql = read_file(source_dir() + "/sql/rocksdb.sql");
  // Takes everything from the statement to the end of the file. If that text is no longer found,
  // substr throws out_of_range and the test fails.
  const std::string create =
      rocksdb_sql.substr(rocksdb_sql.find("CREATE TABLE IF NOT EXISTS `kelp`.`traffic`"));
  const struct Case {
    const char* table;
    const char* layout;  // "" = made by sql/rocksdb.sql, else scripts/kelp-layout migrate
    const char* engine;
    bool partitioned;
  } cases[] = {{"sl_filer", "", "ROCKSDB", false},
               {"sl_rocks", "rocksdb", "ROCKSDB", false},
               {"sl_rockm", "rocksdb-monthly", "ROCKSDB", true},
               {"sl_month", "monthly", "InnoDB", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    if (*c.layout == '\0') {
      fresh(c.table, replace_all(create, "`kelp`.`traffic`", "`kelp`." + sql_identifier(c.table)));
      fill(c.table);
    } else {
      fresh(c.table, "CREATE TABLE " + sql_identifier(c.table) + " LIKE `traffic`");
      fill(c.table);
      const RunResult m = layout({"-b", "2", "migrate", c.table, c.layout});
      // The migration has to report 38881 rows, and the _premigrate table must still hold as many:
      // the original is kept whole, including the repeated row.
      ASSERT_TRUE(m.exited && m.exit_code == 0) << m.out << m.err;
      EXPECT_NE(m.out.find(std::to_string(3 * kRows + 1) + " rows in kelp." + c.table),
                std::string::npos)
          << m.out;
      EXPECT_EQ(query_rows("SELECT COUNT(*) FROM " +
                           sql_identifier(std::string(c.table) + "_premigrate")),
                Rows{{std::to_string(3 * kRows + 1)}});
    }
    EXPECT_EQ(query_rows("SELECT ENGINE, CREATE_OPTIONS LIKE '%partitioned%' FROM "
                         "information_schema.TABLES WHERE TABLE_SCHEMA='kelp' AND TABLE_NAME='" +
                         std::string(c.table) + "'"),
              (Rows{{c.engine, c.partitioned ? "1" : "0"}}));
    // SELECT * shows the three columns of the plain layout, and the same rows.
    EXPECT_EQ(query_rows("SELECT * FROM " + sql_identifier(c.table) + " ORDER BY 1, 2, 3 LIMIT 3"),
              query_rows("SELECT * FROM `sl_plain` ORDER BY 1, 2, 3 LIMIT 3"));
    // Three figures stand for the whole table. Multiplying the id by the time ties the two
    // together, so rows that swapped ids would show even though count and counter sum stay the
    // same.
    EXPECT_EQ(
        query_rows("SELECT COUNT(*), SUM(`counter`), SUM(`id` * UNIX_TIMESTAMP(`dtime`)) FROM " +
                   sql_identifier(c.table)),
        query_rows("SELECT COUNT(*), SUM(`counter`), SUM(`id` * UNIX_TIMESTAMP(`dtime`)) FROM "
                   "`sl_plain`"));
    // Has to come before the legends, since two of the spans are drawn with steps.
    consolidate(c.table);
    EXPECT_EQ(steps(c.table, "hour"), hours);
    EXPECT_EQ(steps(c.table, "day"), days);
    for (size_t i = 0; i < std::size(spans); i++)
      EXPECT_EQ(legends(c.table, spans[i].begin, spans[i].end, spans[i].steps), want[i])
          << "span " << i;
  }
}

TEST_F(StorageLayoutTest, ThePollersRowsAreStoredTheSame) {
  fresh("sl_poll_plain", "CREATE TABLE `sl_poll_plain` LIKE `traffic`");
  const std::string rocksdb_sql = read_file(source_dir() + "/sql/rocksdb.sql");
  fresh("sl_poll_rocks",
        replace_all(
            rocksdb_sql.substr(rocksdb_sql.find("CREATE TABLE IF NOT EXISTS `kelp`.`traffic`")),
            "`kelp`.`traffic`", "`kelp`.`sl_poll_rocks`"));
  // Equal values on both gauges are what makes two rows of id 1 identical.
  ASSERT_EQ(set_snmp_value(kOidA, "gauge", "77"), 0);
  ASSERT_EQ(set_snmp_value(kOidB, "gauge", "77"), 0);
  ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
  ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                       "Interval 300\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\n"
                       "DB_Pass snmp\nSNMP_Ver 2\nSNMP_Port " +
                           std::to_string(snmp_port()) + "\n"),
            0);
  // Two gauges of the same value into id 1 of each table: two rows of the same
  // id, second and counter in one round; id 2 has one.
  std::string list;
  // Six targets in all, three for each table. With an interval of 300 s, a second round does not
  // add rows during the waits below.
  for (const char* table : {"sl_poll_plain", "sl_poll_rocks"}) {
    list += std::string("127.0.0.1 ") + kOidA + " 0 public " + table + " 1\n";
    list += std::string("127.0.0.1 ") + kOidB + " 0 public " + table + " 1\n";
    list += std::string("127.0.0.1 ") + kOidA + " 0 public " + table + " 2\n";
  }
  ASSERT_EQ(write_file(dir_.file("targets"), list), 0);
  BackgroundRun poller(dir_.path(), snmp_client_env(dir_.file("home")));
  ASSERT_TRUE(poller.start(bin_dir() + "/kelppoll",
                           {"-c", dir_.file("kelp.conf"), "-t", dir_.file("targets"), "-v"}));
  ASSERT_TRUE(poller.wait_for("Poll round 1 complete.")) << poller.out() << poller.err();
  // The poll time differs from run to run, so only its presence is compared.
  const std::string rows = "SELECT `id`, `counter`, `dtime` IS NOT NULL FROM ";
  // The end of the round is not taken as proof that the rows are stored; the table itself is
  // polled for up to 20 s.
  ASSERT_TRUE(wait_until([&] { return query_rows(rows + "`sl_poll_rocks`").size() >= 3; }, 20s))
      << poller.err();
  poller.signal(SIGINT);
  EXPECT_EQ(poller.wait_end(15s), 1);
  const Rows want = {{"1", "77", "1"}, {"1", "77", "1"}, {"2", "77", "1"}};  // NOLINT
  EXPECT_EQ(query_rows(rows + "`sl_poll_plain` ORDER BY 1, 2"), want);
  EXPECT_EQ(query_rows(rows + "`sl_poll_rocks` ORDER BY 1, 2"), want);
  // A key that could not hold two equal rows would make the server answer with a "Duplicate entry"
  // error.
  EXPECT_EQ(poller.err().find("Duplicate"), std::string::npos) << poller.err();
}

// Three runs of drop-months: one where a late row holds January back while February goes, one
// where January goes too, and one where late rows sit in March's partition.
TEST_F(StorageLayoutTest, DropMonthsDropsConsolidatedMonthsOnly) {
  fresh("sl_drop", "CREATE TABLE `sl_drop` LIKE `traffic`");
  fill("sl_drop");  // 2025-01-01 to 2025-02-15
  const RunResult m = layout({"migrate", "sl_drop", "rocksdb-monthly"});
  ASSERT_TRUE(m.exited && m.exit_code == 0) << m.out << m.err;
  consolidate("sl_drop");
  const Rows hours = steps("sl_drop", "hour");
  // A row of January that came after the consolidation keeps its month the
  // first time; after the next run January goes, February stays.
  ASSERT_EQ(run_sql("INSERT INTO `sl_drop` VALUES (2, '2025-01-20 10:00:01', 5)"), 0);
  // Counted after the late row went in, so it includes that row. Its counter of 5 is no multiple
  // of 300, which lets the DELETE further down find it alone.
  const Rows january = query_rows("SELECT COUNT(*) FROM `sl_drop` WHERE `dtime` < '2025-02-01'");
  const RunResult kept = layout({"drop-months", "sl_drop", "2025-03-01"});
  ASSERT_TRUE(kept.exited && kept.exit_code == 0) << kept.out << kept.err;
  // The hour from 10:00 on 20 January now has a row of id 2 that its step never counted; that
  // single hour keeps the whole month.
  EXPECT_NE(kept.out.find("kelp-layout: p202501 kept: 1 hours of it are not in the hour steps"),
            std::string::npos)
      << kept.out;
  // Only January's rows are left, so a month that is kept does not hold back a later one.
  EXPECT_EQ(query_rows("SELECT COUNT(*) FROM `sl_drop`"), january);
  // February (rows up to 2025-02-15, all consolidated) is gone.
  EXPECT_EQ(
      query_rows("SELECT PARTITION_NAME FROM information_schema.PARTITIONS WHERE "
                 "TABLE_SCHEMA='kelp' AND TABLE_NAME='sl_drop' ORDER BY PARTITION_ORDINAL_POSITION "
                 "LIMIT 2"),
      (Rows{{"p202501"}, {"p202503"}}));

  // Without the late row January matches its steps again, and no new consolidation is needed.
  ASSERT_EQ(run_sql("DELETE FROM `sl_drop` WHERE `counter` = 5"), 0);
  // The limit is exclusive: 1 February covers January and nothing after it.
  const RunResult dropped = layout({"drop-months", "sl_drop", "2025-02-01"});
  ASSERT_TRUE(dropped.exited && dropped.exit_code == 0) << dropped.out << dropped.err;
  EXPECT_NE(dropped.out.find("kelp-layout: p202501 dropped (rows before '2025-02-01')"),
            std::string::npos)
      << dropped.out;
  EXPECT_EQ(query_rows("SELECT COUNT(*) FROM `sl_drop`"), Rows{{"0"}});
  EXPECT_EQ(
      query_rows("SELECT PARTITION_NAME FROM information_schema.PARTITIONS WHERE "
                 "TABLE_SCHEMA='kelp' AND TABLE_NAME='sl_drop' ORDER BY PARTITION_ORDINAL_POSITION "
                 "LIMIT 1"),
      Rows{{"p202503"}});
  EXPECT_EQ(steps("sl_drop", "hour"), hours) << "the steps stay";
  // The mark stands at 1 March, the end of February, although the latest run asked for 1 February
  // only.
  EXPECT_EQ(query_rows_as("kelpconsolidate",
                          "SELECT `raw_removed_until` FROM `kelp_steps`.`consolidate_state` "
                          "WHERE `data_table` = 'sl_drop'"),
            query_rows("SELECT UNIX_TIMESTAMP('2025-03-01')"));

  // A late row of February, after February went, lands in March's partition.
  // Rows that match the totals of the last hour's steps (one row each of ids
  // 1 to 3, gone with February) must not pass for them: the month stays.
  ASSERT_EQ(run_sql("INSERT INTO `sl_drop` SELECT 1, '2025-02-15 00:00:00', `sum_counter` FROM "
                    "`kelp_steps`.`sl_drop_hour` WHERE `step` = UNIX_TIMESTAMP('2025-02-15')"),
            0);
  // The last hour has one step row per id, with sums of 6600, 6900 and 7200, and all three are
  // inserted under id 1. Row count and total agree with the steps of that hour taken together, but
  // not with those of id 1.
  ASSERT_EQ(query_rows("SELECT COUNT(*) FROM `sl_drop`"), Rows{{"3"}});
  const RunResult late = layout({"drop-months", "sl_drop", "2025-04-01"});
  ASSERT_TRUE(late.exited && late.exit_code == 0) << late.out << late.err;
  EXPECT_NE(late.out.find("kelp-layout: p202503 kept: 1 hours of it are not in the hour steps"),
            std::string::npos)
      << late.out;
  // Naming the partition shows both that the rows of 15 February are stored in March's and that
  // the run left them there.
  EXPECT_EQ(query_rows("SELECT COUNT(*) FROM `sl_drop` PARTITION (`p202503`)"), Rows{{"3"}});
}

}  // namespace
