// Tests of the database session against the private MariaDB server: connect,
// a refused password, a failing statement.
#include "common/db_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/config.h"
#include "common/diag.h"
#include "common/text.h"
#include "tests/integration/harness.h"
#include "tests/plotter/diag_capture.h"

namespace {

// Checks the session calls against a live server by return value and by message text. SetUp points
// the configuration at the test database and starts capturing diagnostics; each test then changes
// the `config` fields it needs before calling db_connect, and tests that connect end with
// db_disconnect.
class DbSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // services or its capture.
    ASSERT_EQ(load_services(), 0);
    use_test_database();
    diag_ = std::make_unique<DiagCapture>();
    ASSERT_TRUE(diag_->ok());
  }
  void TearDown() override { diag_.reset(); }

  std::string captured() { return diag_->text(); }

  std::unique_ptr<DiagCapture> diag_;  // diag_stream while the test runs
  MYSQL conn_;
};

TEST_F(DbSessionTest, ConnectsOverSocketAndTcp) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    copy_field(config.DB_Host, host);
    ASSERT_EQ(db_connect("kelp", &conn_), 0) << captured();
    // The two calls signal success differently: db_connect returns 0 and -1 on failure, db_query
    // returns 1 and 0 on failure.
    EXPECT_EQ(db_query("SELECT 1", &conn_), 1);
    MysqlResultPtr res(mysql_store_result(&conn_));
    ASSERT_NE(res, nullptr);
    MYSQL_ROW row = mysql_fetch_row(res.get());
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[0], "1");
    res.reset();
    db_disconnect(&conn_);
  }
  // Checked after the loop, so a message from either host fails the test.
  EXPECT_EQ(captured(), "");
}

TEST_F(DbSessionTest, WrongPasswordIsRefused) {
  copy_field(config.DB_Pass, "not-the-password");
  EXPECT_EQ(db_connect("kelp", &conn_), -1);
  EXPECT_EQ(captured(),
            "** Failed: Access denied for user 'snmp'@'localhost' (using password: YES)\n");
}

TEST_F(DbSessionTest, VerboseConnectAnnouncesTheServer) {
  config.verbosity = 1;
  EXPECT_EQ(db_connect("nonexistent_db", &conn_), -1);
  EXPECT_EQ(captured(),
            "Connecting to MySQL database 'nonexistent_db' on 'localhost'...\n"
            "** Failed: Access denied for user 'snmp'@'localhost' to database 'nonexistent_db'\n");
}

TEST_F(DbSessionTest, BadStatementFailsWithItsError) {
  ASSERT_EQ(db_connect("kelp", &conn_), 0);
  config.verbosity = 1;
  testing::internal::CaptureStderr();
  int rc = db_query("SELEKT 1", &conn_);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 0);
  // Only the start is compared, since the server's text goes on after it.
  EXPECT_EQ(err.rfind("** MySQL Error: You have an error in your SQL syntax", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');

  // At verbosity 0 the same failure prints nothing, so the return value alone reports it.
  config.verbosity = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(db_query("SELEKT 1", &conn_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  db_disconnect(&conn_);
}

}  // namespace
