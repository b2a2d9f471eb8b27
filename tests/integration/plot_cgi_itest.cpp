// CGI runs of the real kelpplot against the private MariaDB: the debug log
// under a planted hard link, request bodies refused for their real reason,
// ids past the slots reported once per request, and a NUL byte in a value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/db_session.h"
#include "tests/integration/harness.h"

namespace {

constexpr const char* kPngHeader = "Content-type: image/png\n\n";
constexpr const char* kBadRequest = "Status: 400 Bad Request\nContent-type: text/plain\n\n";
constexpr int64_t kBegin = 1700000000;
constexpr int64_t kEnd = 1700003600;

bool is_png_answer(const std::string& out) {
  const std::string header = kPngHeader;
  return out.compare(0, header.size(), header) == 0 &&
         out.compare(header.size(), 8, "\x89PNG\r\n\x1a\n") == 0;
}

class PlotCgiTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    // CGI mode searches the current directory first: the test's own kelp.conf.
    ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                         "DB_Host localhost\nDB_User snmp\nDB_Pass snmp\nDB_Database kelp\n"),
              0);
    table_ = "cgi_itest_" + std::to_string(getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(run_sql("CREATE TABLE " + sql_identifier(table_) +
                      " (`id` INT NOT NULL, `dtime` DATETIME NOT NULL,"
                      " `counter` BIGINT UNSIGNED NOT NULL, KEY (`id`, `dtime`))"),
              0);
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table_) +
                      " VALUES (1, FROM_UNIXTIME(1700000600), 600),"
                      " (1, FROM_UNIXTIME(1700001200), 1200), (1, FROM_UNIXTIME(1700001800), 900)"),
              0);
  }
  void TearDown() override { run_sql("DROP TABLE IF EXISTS " + sql_identifier(table_)); }

  RunResult run_cgi(const std::map<std::string, std::string>& env, const std::string& body = "") {
    return ::run_cgi(dir_.path(), env, body, 30);
  }
  RunResult get(const std::string& query) {
    return run_cgi({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
  }
  RunResult post(const std::string& body, const std::string& length) {
    return run_cgi({{"REQUEST_METHOD", "POST"},
                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                    {"CONTENT_LENGTH", length}},
                   body);
  }
  std::string span() const {
    return "&begin=" + std::to_string(kBegin) + "&end=" + std::to_string(kEnd);
  }

  TempDir dir_;
  std::string table_;
};

// The debug log's name is predictable and /tmp writable by anyone: a hard
// link planted there to a file of ours must not be emptied and written.
TEST_F(PlotCgiTest, DebugLogRefusesAPlantedHardLink) {
  const std::string victim = "/tmp/kelp_cgi_itest_victim_" + std::to_string(getpid());
  ASSERT_EQ(write_file(victim, "precious\n"), 0);
  // Links under the names of the next seconds, so that the run meets one.
  std::vector<std::string> planted;
  const time_t now = time(nullptr);
  for (time_t t = now; t <= now + 5; t++) {
    struct tm local;
    localtime_r(&t, &local);
    char tag[64];
    format_timestamp_tag(tag, sizeof tag, &local);
    const std::string path = std::string("/tmp/kelpplot.log.") + tag;
    if (link(victim.c_str(), path.c_str()) == 0) planted.push_back(path);
  }
  ASSERT_FALSE(planted.empty());
  RunResult r = get("debug=2&t1=" + table_ + "&iid=1" + span());
  bool ran_inside = time(nullptr) <= now + 5;
  for (const std::string& p : planted) unlink(p.c_str());
  const std::string kept = read_file(victim);
  unlink(victim.c_str());
  ASSERT_TRUE(ran_inside) << "the run outlived the planted names";
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(kept, "precious\n") << "the debug log was written through the link";
  EXPECT_NE(r.err.find("Cannot open debug log /tmp/kelpplot.log."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": Operation not permitted\n"), std::string::npos) << r.err;
  // The diagnostics stay on standard error, and the graph is drawn.
  EXPECT_NE(r.err.find("Populating (populate).\n"), std::string::npos) << r.err;
  EXPECT_TRUE(is_png_answer(r.out)) << r.out.substr(0, 100);
}

// A body refused before it is read gets its own answer, not "Missing parameter".
TEST_F(PlotCgiTest, RefusedBodiesGiveTheirReason) {
  const std::string body = "t1=" + table_ + "&iid=1" + span();
  const std::string malformed = std::string(kBadRequest) + "Malformed request body\n";
  const std::string too_large =
      "Status: 413 Request Entity Too Large\nContent-type: text/plain\n\n"
      "Request body too large: at most 1048576 bytes\n";
  struct Row {
    const char* what;
    std::string length;
    std::string answer;  // "" for the graph
  } rows[] = {
      {"exact length", std::to_string(body.size()), ""},
      {"length not a number", "12abc", malformed},
      {"length negative", "-1", malformed},
      {"body shorter than its length", std::to_string(body.size() + 100), malformed},
      {"length one over the bound", "1048577", too_large},
      {"length of 20 digits", "99999999999999999999", too_large},
      {"length 4 GB", "4294967296", too_large},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunResult r = post(body, row.length);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (row.answer.empty()) {
      EXPECT_TRUE(is_png_answer(r.out)) << r.out.substr(0, 200);
    } else {
      EXPECT_EQ(r.out, row.answer);
    }
  }
}

// A 1 MiB body of ids writes one line about the ids past the slots, not one per id.
TEST_F(PlotCgiTest, IdsPastTheSlotsReportedOncePerRequest) {
  std::string body = "t1=" + table_ + span();
  size_t ids = 0;
  while (body.size() + 6 <= (1 << 20)) {
    body += "&iid=1";
    ids++;
  }
  for (int k = 0; k < 4; k++) body += "&t" + std::to_string(k + 2) + "=" + table_;  // t5: no slot
  body.resize(std::min<size_t>(body.size(), 1 << 20));
  RunResult r = post(body, std::to_string(body.size()));
  ASSERT_TRUE(r.exited) << r.err.substr(0, 500);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(is_png_answer(r.out)) << r.out.substr(0, 200);
  EXPECT_EQ(count_of(r.err, "Ignoring interface id"), 1u) << r.err.size() << " bytes on stderr";
  EXPECT_NE(r.err.find("Ignoring interface id 1 and " + std::to_string(ids - 6) +
                       " more: at most 5 ids.\n"),
            std::string::npos)
      << r.err.substr(0, 500);
  EXPECT_LT(r.err.size(), 1000u);
  printf("cgi figures: %zu ids in a %zu-byte body, %zu bytes on standard error\n", ids,
         body.size(), r.err.size());
}

// A value is never cut at a NUL byte: "t1=<table>%00secret" does not draw <table>.
TEST_F(PlotCgiTest, NulByteInAValueIsRefused) {
  struct Row {
    const char* what;
    std::string query;
    const char* name;
  } rows[] = {
      {"in the table", "t1=" + table_ + "%00secret&iid=1" + span(), "t1"},
      {"in an id", "t1=" + table_ + "&iid=1%002" + span(), "iid"},
      {"in the span", "t1=" + table_ + "&iid=1&begin=" + std::to_string(kBegin) + "%00&end=" +
                          std::to_string(kEnd),
       "begin"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunResult r = get(row.query);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kBadRequest) + "NUL byte in the value of " + row.name + "\n");
  }
  RunResult whole = get("t1=" + table_ + "&iid=1" + span());
  EXPECT_TRUE(is_png_answer(whole.out)) << whole.out.substr(0, 200);
}

}  // namespace
