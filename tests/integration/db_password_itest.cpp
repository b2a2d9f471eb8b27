// Logins of the real programs against the private MariaDB: a password of 36
// characters read from DB_Pass_File, the same password cut in DB_Pass and
// reported, a password file open to others refused, and a server that is not
// reached named with its port and where the port came from.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace {

constexpr const char* kPassword36 = "Kx7#q9-Vb2+Lm4=Np6_Rt8.Wz0!Yc3@Hd5%J";  // 36 characters

// Runs one statement as the server's administrator (the account of the user
// who started it, through its socket).
int admin_sql(const std::string& sql) {
  const char* socket = getenv("MYSQL_UNIX_PORT");
  const struct passwd* pw = getpwuid(getuid());
  if (socket == nullptr || pw == nullptr) return -1;
  const RunResult r = run_program("mariadb", {"--no-defaults", std::string("--socket=") + socket,
                                              std::string("--user=") + pw->pw_name, "-e", sql});
  if (!r.exited || r.exit_code != 0) {
    fprintf(stderr, "admin_sql: %s: %s\n", sql.c_str(), r.err.c_str());
    return -1;
  }
  return 0;
}

// `text` with the number between the parentheses that follow `line_start` replaced by N.
std::string without_errno(std::string text, const std::string& line_start) {
  const size_t at = text.find(line_start);
  if (at == std::string::npos) return text;
  const size_t from = at + line_start.size();
  const size_t to = text.find(')', from);
  if (to == std::string::npos) return text;
  return text.replace(from, to - from, "N");
}

class DbPasswordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(std::string(kPassword36).size(), 36u);
    user_ = "kelp_pw36_" + std::to_string(getpid());
    ASSERT_EQ(
        admin_sql("CREATE USER IF NOT EXISTS '" + user_ + "'@'localhost' IDENTIFIED BY '" +
                  kPassword36 + "'; GRANT SELECT ON `kelp`.* TO '" + user_ + "'@'localhost';"),
        0);
    conf_ = dir_.file("kelp.conf");
    pass_ = dir_.file("kelp.pass");
    ASSERT_EQ(write_file(pass_, std::string(kPassword36) + "\n"), 0);
    ASSERT_EQ(chmod(pass_.c_str(), 0600), 0);
  }
  void TearDown() override { admin_sql("DROP USER IF EXISTS '" + user_ + "'@'localhost';"); }

  void write_conf(const std::string& lines) {
    ASSERT_EQ(
        write_file(conf_, "DB_Host localhost\nDB_Database kelp\nDB_User " + user_ + "\n" + lines),
        0);
  }

  // kelpplot with the test's kelp.conf, an empty graph of one day (no table:
  // the run still logs in) into out.png.
  RunResult plot(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-c", conf_, "-o", dir_.file("out.png")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("1700000000");
    args.push_back("1700086400");
    return run_program(bin_dir() + "/kelpplot", args);
  }

  TempDir dir_;
  std::string user_, conf_, pass_;
};

TEST_F(DbPasswordTest, PasswordOf36CharactersFromDbPassFileLogsIn) {
  write_conf("DB_Pass wrong\nDB_Pass_File kelp.pass\n");  // relative: beside kelp.conf
  const RunResult r = plot({"-v", "-v", "-v"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir_.file("out.png")).substr(0, 4), "\x89PNG");
  EXPECT_EQ(r.err.find(kPassword36), std::string::npos) << "the password was printed";
  EXPECT_NE(r.err.find("Connecting to MySQL database 'kelp' on 'localhost'...\n"),
            std::string::npos)
      << r.err;
}

TEST_F(DbPasswordTest, SamePasswordInDbPassIsCutAndSaysSo) {
  write_conf(std::string("DB_Pass ") + kPassword36 + "\n");
  const RunResult r = plot();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "*** The value of DB_Pass in " + conf_ +
                       " is longer than 20 characters: only its first 20 are used (DB_Pass_File "
                       "reads a longer password from a file).\n"
                       "** Failed: Access denied for user '" +
                       user_ +
                       "'@'localhost' (using password: YES)\n"
                       "** Database error - check configuration.\n");
}

TEST_F(DbPasswordTest, PasswordFileOpenToOthersIsRefused) {
  write_conf("DB_Pass_File " + pass_ + "\n");
  ASSERT_EQ(chmod(pass_.c_str(), 0640), 0);
  const RunResult r = plot();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "*** Cannot use DB_Pass_File " + pass_ + " of " + conf_ +
                       ": its mode is 0640; it must be 0600 or stricter (chmod 0600).\n");
}

// A configuration named with -c that cannot be read: the reason follows, in
// the plotter on its diagnostics (standard error) as in the poller.
TEST_F(DbPasswordTest, ConfigurationThatCannotBeReadSaysWhy) {
  const std::string missing = dir_.file("missing.conf");
  const RunResult r =
      run_program(bin_dir() + "/kelpplot",
                  {"-c", missing, "-o", dir_.file("out.png"), "1700000000", "1700086400"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err,
            "Could not read config file: " + missing + "\nReason: No such file or directory.\n");
}

// A server that is not reached: the library's line, then the port tried and
// its source, each line ended, in both programs.
TEST_F(DbPasswordTest, UnreachedServerNamesThePortAndItsSource) {
  write_conf("DB_Pass_File kelp.pass\n");
  ASSERT_EQ(write_file(conf_, read_file(conf_) + "DB_Host 127.0.0.1\n"), 0);
  const std::string targets = dir_.file("targets");
  ASSERT_EQ(write_file(targets, "127.0.0.1 .1.3.6.1.2.1.1.3.0 0 public traffic 1\n"), 0);
  RunOptions opt;
  opt.env["MYSQL_TCP_PORT"] = "1";  // nothing listens on port 1 of loopback
  const std::string route =
      "DB_Host '127.0.0.1' is reached over TCP on port 1, from MYSQL_TCP_PORT.\n";
  const RunResult poll =
      run_program(bin_dir() + "/kelppoll", {"-v", "-c", conf_, "-t", targets}, opt);
  ASSERT_TRUE(poll.exited);
  EXPECT_EQ(poll.exit_code, 255);
  // The library's own line ends in its errno, (115) or (111) by the kernel's answer.
  const std::string failed = "** Failed: Can't connect to server on '127.0.0.1' (";
  EXPECT_EQ(without_errno(poll.err, failed),
            "Using KELP config file [" + conf_ +
                "].\nConnecting to MySQL database 'kelp' on '127.0.0.1'...\n" + failed + "N)\n" +
                route + "** Database error - check configuration.\n");
  const RunResult plotted =
      run_program(bin_dir() + "/kelpplot",
                  {"-c", conf_, "-o", dir_.file("out.png"), "1700000000", "1700086400"}, opt);
  ASSERT_TRUE(plotted.exited);
  EXPECT_EQ(plotted.exit_code, 255);
  EXPECT_EQ(without_errno(plotted.err, failed),
            failed + "N)\n" + route + "** Database error - check configuration.\n");
}

}  // namespace
