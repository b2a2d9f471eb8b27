// Tests of kelpinventory through the program, as a CGI program and from the
// shell, against the private MariaDB server with the read-only account
// kelpweb: the id parameter, its usage and the lines that say what to fix
// (its configuration search: config_search_itest).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace {

constexpr int32_t kInterfaceId = 918273;  // a row of this test's own

class InventoryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                         "DB_Host\tlocalhost\nDB_Database\tkelp\nDB_User\tkelpweb\n"
                         "DB_Pass\tkelpweb\n"),
              0);
  }
  void TearDown() override {
    if (row_made_) run_sql("DELETE FROM `interface` WHERE `id`=" + std::to_string(kInterfaceId));
  }

  // The interface row of the test that reads one (the tests run at the same time).
  void make_row() {
    run_sql("DELETE FROM `interface` WHERE `id`=" + std::to_string(kInterfaceId));
    ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `description`) VALUES (" +
                      std::to_string(kInterfaceId) + ", 1000, 'inventory test')"),
              0);
    row_made_ = true;
  }

  // A GET request with `query`, run in `cwd` (the directory of its kelp.conf).
  RunResult cgi(const std::string& query, const std::string& cwd) {
    RunOptions opt;
    opt.cwd = cwd;
    opt.env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
    return run_program(bin_dir() + "/kelpinventory", {}, opt);
  }
  RunResult shell(const std::vector<std::string>& args, const std::string& cwd) {
    RunOptions opt;
    opt.cwd = cwd;
    opt.env = {{"REQUEST_METHOD", ""}};
    return run_program(bin_dir() + "/kelpinventory", args, opt);
  }

  TempDir dir_;
  bool row_made_ = false;
};

TEST_F(InventoryTest, IdParameterEmptyOrNotADecimalIs400) {
  make_row();
  const std::string bad =
      "Status: 400 Bad Request\nContent-Type: application/json; charset=utf-8\n"
      "Cache-Control: no-store\n\n{\"error\":\"The parameter id is not an interface id\"}\n";
  for (const char* query : {"id=", "id=x", "id=1%27", "id=2147483648", "id=+5"}) {
    const RunResult r = cgi(query, dir_.path());
    ASSERT_TRUE(r.exited) << query;
    EXPECT_EQ(r.exit_code, 0) << query;
    EXPECT_EQ(r.out, bad) << query;
  }
  const RunResult one = cgi("id=" + std::to_string(kInterfaceId), dir_.path());
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out.rfind("Content-Type: application/json", 0), 0u) << one.out;
  EXPECT_NE(one.out.find("{\"interfaces\":[{\"id\":" + std::to_string(kInterfaceId) +
                         ",\"agent\":null,\"name\":null,\"alias\":null,"
                         "\"description\":\"inventory test\",\"speed\":1000,\"polled\":false}],"
                         "\"truncated\":false}\n"),
            std::string::npos)
      << one.out;
  const RunResult all = cgi("", dir_.path());
  EXPECT_NE(all.out.find("\"id\":" + std::to_string(kInterfaceId)), std::string::npos) << all.out;
}

// -h answers with the usage on standard output, naming every option of the
// manual page; a wrong option says what is wrong, then the usage.
TEST_F(InventoryTest, HelpAndWrongOptions) {
  const RunResult help = shell({"-h"}, dir_.path());
  ASSERT_TRUE(help.exited);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  const std::string manual = read_file(source_dir() + "/man/kelpinventory.1");
  ASSERT_FALSE(manual.empty());
  int options = 0;
  for (const std::string& option : manual_options(manual)) {
    options++;
    EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option << " in\n"
                                                                     << help.out;
  }
  EXPECT_EQ(options, 3) << "-c, -i and -h in the manual";
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"-i", "x"},
       "kelpinventory: -i needs an interface id, a decimal number from -2147483648 to "
       "2147483647, not \"x\""},
      {{"-i"}, "kelpinventory: -i needs a value"},
      {{"-x"}, "kelpinventory: unknown option -x"},
      {{"word"}, "kelpinventory: unexpected word: word (the options are -c, -i and -h)"},
  };
  for (const auto& c : cases) {
    const RunResult r = shell(c.args, dir_.path());
    EXPECT_EQ(r.exit_code, 2) << c.first_line;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.first_line + "\nusage: ", 0), 0u) << r.err;
  }
}

// A refused login names the settings to check and the file they came from.
TEST_F(InventoryTest, ARefusedLoginNamesTheSettingsToCheck) {
  ASSERT_EQ(
      write_file(dir_.file("wrong.conf"), "DB_Host\tlocalhost\nDB_User\tkelpweb\nDB_Pass\twrong\n"),
      0);
  const RunResult r = shell({"-c", "wrong.conf"}, dir_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Access denied"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("** Database error - check configuration.\nkelpinventory: check DB_Host "
                       "(localhost), DB_Database (kelp), DB_User (kelpweb) and DB_Pass in "
                       "wrong.conf, and that the server runs\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
