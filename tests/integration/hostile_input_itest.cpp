// Hostile input through the real executables: CGI requests with table names
// made to break out of SQL, requests beyond the slots, bad sizes and numbers,
// POST bodies that do not match their CONTENT_LENGTH, malformed multipart, and
// configuration and target-list files with long lines, binary bytes and
// missing fields. Each answer must be a clear message or a complete PNG, in
// bounded time, with no file written outside its place and no table touched.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/db_session.h"
#include "tests/integration/harness.h"

namespace {

constexpr const char* kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr const char* kCgiHeader = "Content-type: image/png\n\n";
constexpr int64_t kBegin = 1700000000;
constexpr int64_t kEnd = 1700003600;

// The PNG after the CGI header of `out`, "" when `out` is not header + complete PNG.
std::string cgi_png(const std::string& out) {
  const std::string header = kCgiHeader;
  if (out.compare(0, header.size(), header) != 0) return "";
  std::string png = out.substr(header.size());
  const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  if (png.compare(0, 8, kPngSignature) != 0 || png.size() < 33 + 12 ||
      png.compare(png.size() - 12, 12, iend) != 0) {
    return "";
  }
  return png;
}

uint32_t png_be32(const std::string& png, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(png[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Percent-encodes every byte but letters and digits.
std::string url_encode(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    if (isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

long long count_rows(const std::string& table) {
  bool ok = false;
  auto rows = query_rows("SELECT COUNT(*) FROM " + sql_identifier(table), &ok);
  return ok && !rows.empty() ? atoll(rows[0][0].c_str()) : -1;
}

bool table_exists(const std::string& table) {
  bool ok = false;
  auto rows = query_rows("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA="
                         "'kelp' AND TABLE_NAME='" + table + "'", &ok);
  return ok && !rows.empty() && rows[0][0] == "1";
}

class HostileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    tag_ = std::to_string(getpid());
    sentinel_ = "hostile_sentinel_" + tag_;
    ASSERT_EQ(run_sql("CREATE TABLE " + sql_identifier(sentinel_) +
                      " (`id` INT NOT NULL, `dtime` DATETIME NOT NULL,"
                      " `counter` BIGINT UNSIGNED NOT NULL)"), 0);
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(sentinel_) +
                      " VALUES (1, FROM_UNIXTIME(1700000600), 600),"
                      " (1, FROM_UNIXTIME(1700001200), 1200), (1, FROM_UNIXTIME(1700001800), 900)"),
              0);
    // CGI mode searches the current directory first: the test's own kelp.conf.
    ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                         "DB_Host localhost\nDB_User snmp\nDB_Pass snmp\nDB_Database kelp\n"), 0);
    chmod(dir_.path().c_str(), 0755);
  }
  void TearDown() override {
    for (const std::string& t : created_) run_sql("DROP TABLE IF EXISTS " + sql_identifier(t));
    run_sql("DROP TABLE IF EXISTS " + sql_identifier(sentinel_));
  }

  RunResult run_cgi(const std::map<std::string, std::string>& env, const std::string& body = "") {
    return ::run_cgi(dir_.path(), env, body, 20);
  }
  RunResult get(const std::string& query) {
    return run_cgi({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
  }
  RunResult post(const std::string& type, const std::string& body, const std::string& length) {
    return run_cgi({{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", type}, {"CONTENT_LENGTH", length}},
                   body);
  }
  RunResult plot_cli(const std::vector<std::string>& args) {
    RunOptions opt;
    opt.cwd = dir_.path();
    opt.timeout_seconds = 20;
    return run_program(bin_dir() + "/kelpplot", args, opt);
  }
  std::string span() const {
    return "&begin=" + std::to_string(kBegin) + "&end=" + std::to_string(kEnd);
  }
  // A table of exactly `name` with one row of id 1 inside the span; false when
  // the server refuses the name (then the plotter's query must fail cleanly).
  bool create_named_table(const std::string& name) {
    if (run_sql("CREATE TABLE " + sql_identifier(name) +
                " (`id` INT NOT NULL, `dtime` DATETIME NOT NULL,"
                " `counter` BIGINT UNSIGNED NOT NULL)") != 0) {
      return false;
    }
    created_.push_back(name);
    return run_sql("INSERT INTO " + sql_identifier(name) +
                   " VALUES (1, FROM_UNIXTIME(1700001000), 4242)") == 0;
  }
  // Every CGI answer: ended by itself, status 0, and only the test's
  // kelp.conf in the working directory.
  void expect_clean_end(const RunResult& r, const std::string& what) {
    EXPECT_FALSE(r.timed_out) << what;
    EXPECT_TRUE(r.exited) << what << " signal " << r.term_signal << "\n" << r.err;
    EXPECT_EQ(files_in(dir_.path()), (std::set<std::string>{".", "..", "kelp.conf"})) << what;
  }
  void expect_sentinel_intact() {
    EXPECT_EQ(count_rows(sentinel_), 3) << "the sentinel table lost rows or is gone";
  }

  TempDir dir_;
  std::string tag_;
  std::string sentinel_;
  std::vector<std::string> created_;
};

// Table names made to leave the identifier. Through CGI each must give a
// complete PNG and leave the sentinel alone; on the command line (-vvv) the
// only statements are SELECTs on exactly that name, backquotes doubled.
TEST_F(HostileTest, TableNamesCannotChangeTheStatement) {
  const std::string s = "hostile_sentinel_" + tag_;
  const std::string pwned = "hostile_pwned_" + tag_;
  const std::vector<std::string> names = {
      "hx`; DROP TABLE `" + s + "`; --",
      "hx' OR '1'='1",
      "hx\"; DELETE FROM " + s + "; #",
      "hx/* comment */",
      "hx-- comment",
      "hx#comment",
      "hx`",
      "````",
      s + "` WHERE 1=0 UNION SELECT 1,2 FROM `" + s,
      "hx`(`id` INT); CREATE TABLE `" + pwned,
      "hx\\0 NUL-like \\x00 %00 \\'",
      "hx; SELECT SLEEP(30)",
      std::string(70, 'L'),  // longer than the server allows
  };
  int tried = 0;
  for (const std::string& name : names) {
    const bool exists = create_named_table(name);
    SCOPED_TRACE("table name: " + name);
    RunResult r = get("t1=" + url_encode(name) + "&iid=1" + span());
    expect_clean_end(r, name);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(cgi_png(r.out), "") << "no complete PNG; stderr: " << r.err;

    RunResult cli = plot_cli({"-vvv", "-c", dir_.file("kelp.conf"), "-o", dir_.file("out.png"),
                              "-t", name, "-i", "1", std::to_string(kBegin),
                              std::to_string(kEnd)});
    EXPECT_TRUE(cli.exited && cli.exit_code == 0) << cli.err;
    const std::string expected = "  Query String: SELECT `counter`, UNIX_TIMESTAMP(`dtime`) FROM " +
                                 sql_identifier(name) + " WHERE ";
    size_t queries = 0;
    for (size_t at = cli.err.find("Query String: "); at != std::string::npos;
         at = cli.err.find("Query String: ", at + 1)) {
      queries++;
      EXPECT_EQ(cli.err.compare(at - 2, expected.size(), expected), 0)
          << cli.err.substr(at, 200);
    }
    EXPECT_GE(queries, 1u);
    if (exists) {
      EXPECT_NE(cli.err.find("  Retrieved 1 rows."), std::string::npos) << cli.err;
    } else {
      EXPECT_NE(cli.err.find("  Query error."), std::string::npos) << cli.err;
    }
    unlink(dir_.file("out.png").c_str());
    expect_sentinel_intact();
    tried++;
  }
  EXPECT_FALSE(table_exists(pwned)) << "a statement was injected";
  printf("hostile figures: %d table names tried through CGI and the command line\n", tried);
}

struct CgiCase {
  const char* what;
  std::string query;
  int width;   // expected PNG width, 0: do not check; -1: a 400 answer for the missing span
               // instead of a PNG; -2: a 400 answer for a NUL byte in a value
  int height;
};

// Requests beyond the slots, bad sizes, numbers that are not numbers, a
// span the wrong way round, a missing span, unknown and repeated names.
TEST_F(HostileTest, OddRequestsGiveAnImageOrAClearMessage) {
  const std::string t = "t1=" + sentinel_;
  const std::string ids7 = "&iid=1&iid=2&iid=3&iid=4&iid=5&iid=6&iid=7";
  const std::vector<CgiCase> cases = {
      {"three tables, seven ids", t + "&t2=" + sentinel_ + "&t3=" + sentinel_ + "&t4=x" + ids7 + span(), 570, 240},
      {"ids as one value with blank lines", t + "&iid=1%0A%0A2%0A3%0A4%0A5%0A6%0A7%0A" + span(), 570, 240},
      {"xplot 0", t + "&iid=1&xplot=0" + span(), 80, 240},
      {"sizes negative", t + "&iid=1&xplot=-5&yplot=-7&borderb=-9" + span(), 80, 25},
      {"sizes huge", t + "&iid=1&xplot=99999999999&yplot=4097&borderb=100000" + span(), 4166, 5140},
      {"sizes not numbers", t + "&iid=1&xplot=abc&yplot=1e3&borderb=0x10" + span(), 80, 25},
      {"numbers not numbers", t + "&iid=abc&factor=bits&percentile=xx&begin=soon&end=later", 570, 240},
      {"begin after end", t + "&iid=1&begin=" + std::to_string(kEnd) + "&end=" + std::to_string(kBegin), 570, 240},
      {"huge span", t + "&iid=1&begin=-9223372036854775808&end=9223372036854775807", 570, 240},
      {"percentile beyond 100", t + "&iid=1&percentile=250" + span(), 570, 240},
      {"negative percentile", t + "&iid=1&percentile=-5&factor=-3" + span(), 570, 240},
      {"gap before t3", "t3=" + sentinel_ + "&t2_name=x&iid=1" + span(), 570, 240},
      {"NUL as a legend name", "t3=" + sentinel_ + "&t2_name=%00&iid=1" + span(), -2, 0},
      {"no tables", "iid=1" + span(), 570, 240},
      {"missing end", t + "&iid=1&begin=1", -1, 0},
      {"missing both", t + "&iid=1", -1, 0},
      {"broken escapes", t + "&iid=1&%zz=%&&&=x&a=%4&title=%G0%" + span(), 570, 240},
      {"path-like title and units", t + "&iid=1&title=..%2F..%2Ftmp%2Fhostile_probe_" + tag_ +
                                        "&units=%2Fetc%2Fpasswd" + span(), 570, 240},
      {"NUL inside a table name", "t1=hx%00%60%3B+DROP+TABLE+%60" + sentinel_ + "%60&iid=1" + span(), -2, 0},
      {"query string of 100 kB", t + "&iid=1&junk=" + std::string(100000, 'J') + span(), 570, 240},
      {"long values", t + "&iid=1&title=" + std::string(5000, 'T') + "&units=" + std::string(3000, 'U') +
                          "&t1_name=" + std::string(2000, 'N') + span(), 570, 240},
  };
  for (const CgiCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = get(c.query);
    expect_clean_end(r, c.what);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (c.width < 0) {
      EXPECT_EQ(r.out.compare(0, 24, "Status: 400 Bad Request\n"), 0) << r.out.substr(0, 200);
      EXPECT_NE(r.out.find(c.width == -1 ? "Missing parameter: " : "NUL byte in the value of "),
                std::string::npos) << r.out;
      continue;
    }
    const std::string png = cgi_png(r.out);
    ASSERT_NE(png, "") << "no complete PNG; stderr: " << r.err;
    if (c.width > 0) {
      EXPECT_EQ(png_be32(png, 16), static_cast<uint32_t>(c.width));
      EXPECT_EQ(png_be32(png, 20), static_cast<uint32_t>(c.height));
    }
  }
  EXPECT_NE(access(("/tmp/hostile_probe_" + tag_).c_str(), F_OK), 0);
  expect_sentinel_intact();
  printf("hostile figures: %zu odd GET requests tried\n", cases.size());
}

// POST bodies with a CONTENT_LENGTH that does not match, and broken multipart.
TEST_F(HostileTest, PostBodiesThatDoNotMatchTheirLength) {
  const std::string body = "t1=" + sentinel_ + "&iid=1" + span();
  const std::string form = "application/x-www-form-urlencoded";
  const std::string mp = "multipart/form-data; boundary=KELPb";
  auto part = [](const std::string& name, const std::string& value) {
    return "--KELPb\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  const std::string good_mp = part("t1", sentinel_) + part("iid", "1") +
                              part("begin", std::to_string(kBegin)) +
                              part("end", std::to_string(kEnd)) + "--KELPb--\r\n";
  struct PostCase {
    const char* what;
    std::string type, body, length;
    bool png;  // true: a PNG; false: a 400 (or 413) answer; both are accepted when unsure
    bool either;
  };
  const std::vector<PostCase> cases = {
      {"exact length", form, body, std::to_string(body.size()), true, false},
      {"length larger than the body", form, body, std::to_string(body.size() + 100), false, false},
      {"length smaller: end cut off", form, body, std::to_string(body.size() - 5), true, true},
      {"length far too large", form, body, "99999999999999999999", false, false},
      {"length 4 GB", form, body, "4294967296", false, false},
      {"length negative", form, body, "-1", false, false},
      {"length not a number", form, body, "12abc", false, false},
      {"length 0", form, body, "0", false, false},
      {"multipart", mp, good_mp, std::to_string(good_mp.size()), true, false},
      {"multipart without closing boundary", mp, good_mp.substr(0, good_mp.size() - 11),
       std::to_string(good_mp.size() - 11), true, true},
      {"multipart with broken headers", mp,
       "--KELPb\r\nContent-Disposition: form-data; name=\"t1\r\n\r\n" + sentinel_ + "\r\n--KELP",
       "60", false, true},
      {"multipart without a boundary parameter", "multipart/form-data", good_mp,
       std::to_string(good_mp.size()), false, true},
      {"multipart with a file part", mp,
       "--KELPb\r\nContent-Disposition: form-data; name=\"t1\"; filename=\"../../x\"\r\n"
       "Content-Type: text/plain\r\n\r\n" + sentinel_ + "\r\n" + part("begin", "1") + part("end", "2") +
       "--KELPb--\r\n", "", true, true},
      {"binary body", form, std::string("\0\xff\x01=\x02&\x80", 7), "7", false, false},
  };
  int tried = 0;
  for (PostCase c : cases) {
    if (c.length.empty()) c.length = std::to_string(c.body.size());
    SCOPED_TRACE(c.what);
    RunResult r = post(c.type, c.body, c.length);
    expect_clean_end(r, c.what);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const bool got_png = cgi_png(r.out) != "";
    // A refusal: 400, or 413 for a length over the body bound.
    const bool got_400 = r.out.compare(0, 24, "Status: 400 Bad Request\n") == 0 ||
                         r.out.compare(0, 37, "Status: 413 Request Entity Too Large\n") == 0;
    EXPECT_TRUE(got_png || got_400) << r.out.substr(0, 200);
    if (!c.either) {
      EXPECT_EQ(got_png, c.png) << r.out.substr(0, 200);
    }
    tried++;
  }
  expect_sentinel_intact();
  printf("hostile figures: %d POST bodies tried\n", tried);
}

// Command-line requests beyond the slots and sizes out of bounds.
TEST_F(HostileTest, CommandLineBeyondTheSlots) {
  const std::string b = std::to_string(kBegin), e = std::to_string(kEnd);
  const std::string conf = dir_.file("kelp.conf"), out = dir_.file("out.png");
  RunResult r = plot_cli({"-c", conf, "-o", out, "-t", sentinel_, "-t", sentinel_, "-t", sentinel_,
                          "-t", "fourth", "-i", "1", "-i", "2", "-i", "3", "-i", "4", "-i", "5",
                          "-i", "6", b, e});
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_NE(r.err.find("Ignoring table fourth: at most 3 tables."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Ignoring interface id 6: at most 5 ids."), std::string::npos) << r.err;
  EXPECT_EQ(read_file(out).compare(0, 8, kPngSignature), 0);
  unlink(out.c_str());
  struct SizeCase {
    std::vector<std::string> size;
    const char* message;
  };
  const std::vector<SizeCase> bad = {
      {{"-m", "0"}, "-m 0 is out of range"},
      {{"-n", "-5"}, "-n -5 is out of range"},
      {{"-b", "99999999999"}, "-b 2147483647 is out of range"},
      {{"-m", "4097"}, "-m 4097 is out of range"},
  };
  for (const SizeCase& c : bad) {
    std::vector<std::string> args = c.size;
    for (const std::string& a : {std::string("-c"), conf, std::string("-o"), out,
                                 std::string("-t"), sentinel_, b, e}) {
      args.push_back(a);
    }
    RunResult s = plot_cli(args);
    EXPECT_TRUE(s.exited && s.exit_code == 255) << c.message << "\n" << s.err;
    EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
    EXPECT_EQ(s.out.compare(0, 7, "Usage: "), 0) << s.out;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "an image was written for a refused request";
  }
  expect_sentinel_intact();
}

// Configuration files with lines of 600 bytes, binary bytes and missing
// values, read by both programs: a clear message and status 255, or a run.
TEST_F(HostileTest, HostileConfigurationFiles) {
  struct ConfCase {
    const char* what;
    std::string text;
    const char* message;  // expected on stderr with status 255; null: accepted
  };
  const std::string base = "DB_Host localhost\nDB_User snmp\nDB_Pass snmp\n";
  const std::vector<ConfCase> cases = {
      {"600-byte line", base + "Interval " + std::string(600, '9') + "\n",
       "*** Value out of range for Interval: 99999999999999999999"},
      // The tail of a long comment is discarded, never read as a line of its own.
      {"600-byte comment", base + "#" + std::string(600, 'c') + "\n", nullptr},
      {"binary bytes", base + std::string("\x01\xff\xfe\x80 \x00\x02\n", 8), "*** Unrecongized directive: "},
      {"missing value", base + "Threads\nInterval\n", nullptr},
      {"missing string value", "DB_Host localhost\nDB_User snmp\nDB_Pass snmp\nDB_Database\n", nullptr},
      {"CR line ends", "DB_Host localhost\r\nDB_User snmp\r\nDB_Pass snmp\r\n\r\n", nullptr},
      {"threads 0", base + "Threads 0\n", "*** Invalid Number of Threads: 0 (max=10).\n"},
      // Numbers that do not fit their setting: fatal in both programs.
      {"threads 65537", base + "Threads 65537\n", "*** Value out of range for Threads: 65537 in "},
      {"port 70000", base + "SNMP_Port 70000\n", "*** Value out of range for SNMP_Port: 70000 in "},
      {"interval -1", base + "Interval -1\n", "*** Value out of range for Interval: -1 in "},
  };
  int tried = 0;
  for (const ConfCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.file("hostile.conf");
    ASSERT_EQ(write_file(path, c.text), 0);
    RunResult r = plot_cli({"-c", path, "-o", dir_.file("out.png"), "-t", sentinel_, "-i", "1",
                            std::to_string(kBegin), std::to_string(kEnd)});
    EXPECT_FALSE(r.timed_out);
    ASSERT_TRUE(r.exited) << "signal " << r.term_signal << "\n" << r.err;
    if (c.message != nullptr) {
      EXPECT_EQ(r.exit_code, 255) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(read_file(dir_.file("out.png")).compare(0, 8, kPngSignature), 0);
    }
    // The poller reads the same file at start-up; -d keeps it off the database.
    RunOptions opt;
    opt.cwd = dir_.path();
    opt.timeout_seconds = 3;
    ASSERT_EQ(write_file(dir_.file("one.list"), "127.0.0.1 .1.3.6.1.2.1.1.3.0 0 public t 1\n"), 0);
    RunResult p = run_program(bin_dir() + "/kelppoll",
                              {"-d", "-m", "-c", path, "-t", dir_.file("one.list")}, opt);
    if (c.message != nullptr) {
      EXPECT_TRUE(p.exited && p.exit_code == 255) << p.out << p.err;
      EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    } else {
      EXPECT_TRUE(p.timed_out) << "the poller did not keep running\n" << p.out << p.err;
    }
    unlink(dir_.file("out.png").c_str());
    tried++;
  }
  printf("hostile figures: %d configuration files tried on both programs\n", tried);
}

// A target list with a 600-byte line, binary bytes and missing fields: the
// bad lines are reported and skipped, the good ones polled.
TEST_F(HostileTest, HostileTargetList) {
  const std::string good = "127.0.0.1 .1.3.6.1.4.1.99999.3.0 0 public hostile_t ";
  std::string list;
  list += good + "1\n";
  list += good + "2 " + std::string(600, '7') + "\n";           // 511 bytes, then the rest
  list += "127.0.0.1 .1.3.6.1.4.1.99999.3.0\n";                 // missing fields
  list += "127.0.0.1 .1.3 notbits public hostile_t 3\n";        // bits not a number
  list += std::string("127.0.0.1 \x80\xff\x01 32 c\xfe hostile_t 4\n");  // binary oid and community
  list += std::string("127.0.0.1 .1.3.6.1.4.1.99999.3.0 0 pub\0lic hostile_t 5\n", 52);
  list += "\t127.0.0.1 .1.3.6.1.4.1.99999.3.0 0 public hostile_t 6\n";
  list += "127.0.0.1 " + std::string(300, 'O') + " 32 " + std::string(100, 'C') + " " +
          std::string(100, 'T') + " 7\n";
  list += good + "8";  // no newline: not read
  ASSERT_EQ(write_file(dir_.file("hostile.list"), list), 0);
  char conf[256];
  snprintf(conf, sizeof conf, "Interval 1\nSNMP_Port %d\nThreads 2\n", snmp_port());
  ASSERT_EQ(write_file(dir_.file("poll.conf"), conf), 0);
  ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
  RunOptions opt;
  opt.cwd = dir_.path();
  opt.env = snmp_client_env(dir_.file("home"));
  opt.timeout_seconds = 5;
  RunResult p = run_program(bin_dir() + "/kelppoll", {"-d", "-m", "-v", "-c", dir_.file("poll.conf"),
                                                      "-t", dir_.file("hostile.list")}, opt);
  EXPECT_TRUE(p.timed_out) << "the poller ended\n" << p.out << p.err;
  EXPECT_FALSE(p.signaled && p.term_signal != SIGKILL) << p.err;
  const std::string skip = "Skipping malformed target at " + dir_.file("hostile.list") + " line ";
  EXPECT_NE(p.err.find(skip + "3:"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find(skip + "4:"), std::string::npos) << p.err;
  EXPECT_NE(p.out.find("Poll round 2 complete."), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("Successfully hashed ["), std::string::npos) << p.out;
  printf("hostile figures: a target list of %zu bytes with 9 hostile lines\n", list.size());
}

}  // namespace
