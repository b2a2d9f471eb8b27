// Tests of the bulk INSERT against the private MariaDB server: the rows it
// stores, a batch that fails as a whole, a statement left behind by a reconnection.
#include "poller/bulk_insert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "common/text.h"
#include "poller/insert_statement.h"
#include "tests/integration/harness.h"

namespace {

class BulkInsertTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    use_test_database();
    ASSERT_EQ(db_connect("kelp", &conn_), 0);
    connected_ = true;
    for (const std::string& table : {a_, b_}) {
      ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `" + table + "`"), 0);
      ASSERT_EQ(run_sql("CREATE TABLE `" + table + "` LIKE `traffic`"), 0);
    }
  }
  void TearDown() override {
    if (connected_) db_disconnect(&conn_);
    for (const std::string& table : {a_, b_, unique_}) run_sql("DROP TABLE IF EXISTS `" + table + "`");
  }

  std::vector<std::vector<std::string>> rows_of(const std::string& table) {
    return query_rows("SELECT `id`, `counter` FROM `" + table + "` ORDER BY `id`, `counter`");
  }
  std::string count_of(const std::string& table) {
    return query_rows("SELECT COUNT(*) FROM `" + table + "`")[0][0];
  }

  // Tables of this process only: the tests of this file run side by side.
  const std::string a_ = "bulk_a_" + std::to_string(getpid());
  const std::string b_ = "bulk_b_" + std::to_string(getpid());
  const std::string unique_ = "bulk_u_" + std::to_string(getpid());
  MYSQL conn_;
  bool connected_ = false;
};

const std::vector<InsertRow> kRows = {{1, 10}, {2, 18446744073709551615ULL}, {-3, 0}, {1, 10}};

TEST_F(BulkInsertTest, StoresWhatTheTextStatementStoresWithOneTime) {
  ASSERT_EQ(bulk_insert_supported(&conn_), 1) << "the test server is a MariaDB";
  BulkInsert bulk;
  ASSERT_EQ(bulk.prepare(&conn_, a_), 0u) << bulk.error();
  EXPECT_TRUE(bulk.prepared_on(&conn_));
  ASSERT_EQ(bulk.execute(kRows.data(), kRows.size()), 0u) << bulk.error();
  std::string text;
  ASSERT_EQ(build_insert(b_, kRows.data(), kRows.size(), 100, 4096, &text), kRows.size());
  ASSERT_EQ(mysql_real_query(&conn_, text.data(), text.size()), 0) << mysql_error(&conn_);

  const auto a = rows_of(a_);
  const auto b = rows_of(b_);
  ASSERT_EQ(a.size(), kRows.size());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[3], (std::vector<std::string>{"2", "18446744073709551615"}));
  EXPECT_EQ(query_rows("SELECT COUNT(DISTINCT `dtime`), MAX(`dtime`) <= NOW() FROM `" + a_ + "`"),
            (std::vector<std::vector<std::string>>{{"1", "1"}}));
}

// A server of no cluster runs each batch as one autocommit statement, as it
// did before cluster nodes got a transaction of their own.
TEST_F(BulkInsertTest, AServerOfNoClusterIsNoClusterNode) {
  EXPECT_EQ(cluster_node(&conn_), 0);
}

TEST_F(BulkInsertTest, AFailedBatchStoresNoRowAndIsPreparedAgain) {
  ASSERT_EQ(run_sql("CREATE TABLE `" + unique_ + "` (`id` INT NOT NULL, `dtime` DATETIME NOT NULL, "
                    "`counter` BIGINT UNSIGNED NOT NULL, UNIQUE KEY (`id`)) ENGINE=InnoDB"),
            0);
  BulkInsert bulk;
  ASSERT_EQ(bulk.prepare(&conn_, unique_), 0u) << bulk.error();
  // The fourth row repeats the first: the batch is one statement, all or none.
  EXPECT_EQ(bulk.execute(kRows.data(), kRows.size()), 1062u);
  EXPECT_NE(bulk.error().find("Duplicate entry '1'"), std::string::npos) << bulk.error();
  EXPECT_FALSE(bulk.prepared_on(&conn_));
  EXPECT_EQ(count_of(unique_), "0");
  ASSERT_EQ(bulk.prepare(&conn_, unique_), 0u) << bulk.error();
  ASSERT_EQ(bulk.execute(kRows.data(), 3), 0u) << bulk.error();
  EXPECT_EQ(count_of(unique_), "3");
}

TEST_F(BulkInsertTest, AMissingTableFailsToPrepareWithTheServersMessage) {
  BulkInsert bulk;
  const std::string hostile = "bulk_missing`; DROP TABLE `" + a_;
  EXPECT_EQ(bulk.prepare(&conn_, hostile), 1146u);
  EXPECT_EQ(bulk.error(), "Table 'kelp." + hostile + "' doesn't exist");
  EXPECT_FALSE(bulk.prepared_on(&conn_));
  EXPECT_EQ(bulk.execute(kRows.data(), 1), 2030u);
  EXPECT_EQ(count_of(a_), "0") << "the table is still there";
}

TEST_F(BulkInsertTest, AReconnectionLeavesTheStatementBehind) {
  BulkInsert bulk;
  ASSERT_EQ(bulk.prepare(&conn_, a_), 0u) << bulk.error();
  ASSERT_EQ(run_sql("KILL CONNECTION " + std::to_string(mysql_thread_id(&conn_))), 0);
  const unsigned long old_id = mysql_thread_id(&conn_);
  ASSERT_EQ(mysql_ping(&conn_), 0) << "the session reconnects: " << mysql_error(&conn_);
  EXPECT_NE(mysql_thread_id(&conn_), old_id);
  EXPECT_FALSE(bulk.prepared_on(&conn_));
  ASSERT_EQ(bulk.prepare(&conn_, a_), 0u) << bulk.error();
  ASSERT_EQ(bulk.execute(kRows.data(), 2), 0u) << bulk.error();
  EXPECT_EQ(count_of(a_), "2");
  // Run without a new preparation, a statement left behind is prepared again
  // before its rows are sent (as when a restarted server hands out an old thread id).
  ASSERT_EQ(run_sql("KILL CONNECTION " + std::to_string(mysql_thread_id(&conn_))), 0);
  ASSERT_EQ(mysql_ping(&conn_), 0) << mysql_error(&conn_);
  ASSERT_EQ(bulk.execute(kRows.data(), 3), 0u) << bulk.error();
  EXPECT_TRUE(bulk.prepared_on(&conn_));
  EXPECT_EQ(count_of(a_), "5");
}

}  // namespace
