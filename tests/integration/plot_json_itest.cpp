// The plotter's JSON answer (-j, CGI "json") against the private MariaDB: the
// same legend figures and percentile as the PNG of the same request, from raw
// rows, steps and sums; a span that begins before the first row and a gap in
// the rows as the answer shows them; a table the server refuses named with
// its reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "plotter/overview.h"
#include "tests/integration/harness.h"

namespace {

constexpr int64_t kBase = 1735689600;  // 2025-01-01 00:00 UTC, a day boundary
constexpr int64_t kDay = 86400;
constexpr int64_t kRows = 40 * 288;  // rows at kBase + 300 * seq, seq 1..kRows

// What follows each `prefix` in `text` up to the next of `stops`, in order.
std::vector<std::string> matches(const std::string& text, const std::string& prefix,
                                 const char* stops) {
  std::vector<std::string> out;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const size_t from = at + prefix.size();
    const size_t to = text.find_first_of(stops, from);
    out.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
  }
  return out;
}

// The times of the [time, value] pairs of `json` whose value ends in `value_end`
// ("]" for every pair, "null]" for the gaps).
std::vector<std::string> pair_times(const std::string& json, const std::string& value_end) {
  std::vector<std::string> out;
  for (const std::string& pair : matches(json, "[", "]")) {
    const size_t comma = pair.find(',');
    if (comma == 0 || comma == std::string::npos) continue;
    if (pair.find_first_not_of("0123456789") != comma) continue;
    if (value_end == "null]" && pair.substr(comma + 1) != "null") continue;
    out.push_back(pair.substr(0, comma));
  }
  return out;
}

class PlotJsonTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    const std::string common =
        "Interval\t300\nHighSkewSlop\t3.0\nDB_Host\tlocalhost\nDB_Database\tkelp\n";
    ASSERT_EQ(write_file(dir_.file("consolidate.conf"),
                         common + "DB_User\tkelpconsolidate\nDB_Pass\tkelpconsolidate\n"),
              0);
    ASSERT_EQ(write_file(dir_.file("web.conf"), common + "DB_User\tkelpweb\nDB_Pass\tkelpweb\n"),
              0);
    table_ = "json_plot_" + std::to_string(getpid());
    run_sql("DROP TABLE IF EXISTS " + sql_identifier(table_));
    ASSERT_EQ(run_sql("CREATE TABLE " + sql_identifier(table_) + " LIKE `traffic`"), 0);
  }
  void TearDown() override { run_sql("DROP TABLE IF EXISTS " + sql_identifier(table_)); }

  // Rows of `id` at kBase + 300 * seq for seq in [from, to], rate (seq*37)%100+1 (x mult).
  void fill(int id, int64_t from, int64_t to, int mult) {
    ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table_) + " SELECT " + std::to_string(id) +
                      ", FROM_UNIXTIME(" + std::to_string(kBase) + " + 300 * seq), 300 * " +
                      std::to_string(mult) + " * ((seq * 37) % 100 + 1) FROM seq_" +
                      std::to_string(from) + "_to_" + std::to_string(to)),
              0);
  }

  RunResult plot(std::vector<std::string> extra, int64_t begin, int64_t end) {
    std::vector<std::string> args = {"-c", dir_.file("web.conf"), "-o", dir_.file("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(std::to_string(begin));
    args.push_back(std::to_string(end));
    RunOptions opt;
    opt.timeout_seconds = 60;
    return run_program(bin_dir() + "/kelpplot", args, opt);
  }

  // The JSON answer of `extra` -j, and its legend texts; the legend rows the
  // PNG of the same request traces (-v -s prints them) must be the same.
  void expect_same_legend(std::vector<std::string> extra, int64_t begin, int64_t end,
                          const char* what) {
    extra.push_back("-s");
    std::vector<std::string> png = extra;
    png.push_back("-vvv");
    const RunResult p = plot(png, begin, end);
    ASSERT_TRUE(p.exited && p.exit_code == 0) << what << p.err;
    const std::vector<std::string> want = matches(p.err, "  Legend: ", "\n");
    ASSERT_FALSE(want.empty()) << what;
    extra.push_back("-j");
    const RunResult j = plot(extra, begin, end);
    ASSERT_TRUE(j.exited && j.exit_code == 0) << what << j.err;
    const std::string json = read_file(dir_.file("out"));
    EXPECT_EQ(matches(json, "\"legend\":\"", "\""), want) << what << "\n" << json.substr(0, 400);
    // The percentile line's rate, as the PNG run traces it ("95th rate: %2.3f").
    const std::vector<std::string> traced = matches(p.err, "95th rate: ", " ");
    const std::vector<std::string> rates = matches(json, "\"percentile\":95,\"rate\":", ",}");
    ASSERT_EQ(rates.size(), traced.size()) << what;
    for (size_t k = 0; k < rates.size(); k++) {
      char text[64];
      snprintf(text, sizeof text, "%2.3f", std::stod(rates[k]));
      EXPECT_EQ(text, traced[k]) << what;
    }
  }

  TempDir dir_;
  std::string table_;
};

TEST_F(PlotJsonTest, LegendFiguresAndPercentileAreThePngs) {
  fill(1, 1, kRows, 1);
  fill(2, 1, kRows, 3);
  RunOptions opt;
  opt.timeout_seconds = 90;
  const RunResult c = run_program(bin_dir() + "/kelpconsolidate",
                                  {"-c", dir_.file("consolidate.conf"), "-t", table_}, opt);
  ASSERT_TRUE(c.exited && c.exit_code == 0) << c.err;
  const int64_t day = kBase + 20 * kDay;
  expect_same_legend({"-t", table_, "-i", "1", "-i", "2", "-f", "8", "-d", "95"}, day,
                     day + kDay, "a day of raw rows, two ids");
  expect_same_legend({"-t", table_, "-i", "1", "-d", "95"}, kBase + 2 * kDay, kBase + 33 * kDay,
                     "31 days of hour steps");
  expect_same_legend({"-t", table_, "-i", "1", "-i", "2", "-a", "-d", "95"}, day, day + kDay,
                     "the sum of two ids");
}

TEST_F(PlotJsonTest, NothingBeforeTheFirstRowAndAGapAsNull) {
  // Rows from 6 h into the day for 2 h, none for 3 h, then 1 h more.
  fill(1, 72 + 1, 72 + 24, 1);
  fill(1, 72 + 60 + 1, 72 + 72, 1);
  const RunResult j = plot({"-j", "-t", table_, "-i", "1"}, kBase, kBase + kDay);
  ASSERT_TRUE(j.exited && j.exit_code == 0) << j.err;
  const std::string json = read_file(dir_.file("out"));
  const std::vector<std::string> times = pair_times(json, "]");
  ASSERT_EQ(times.size(), 24u + 1 + 12) << json;
  EXPECT_EQ(times.front(), std::to_string(kBase + 300 * 73));  // the first row, not the left edge
  const std::vector<std::string> nulls = pair_times(json, "null]");
  ASSERT_EQ(nulls.size(), 1u) << json;
  EXPECT_EQ(nulls[0], std::to_string(kBase + 300 * 96 + (300 * 37) / 2));
  EXPECT_NE(json.find("\"rows\":36,\"drawn\":true"), std::string::npos) << json;
  EXPECT_NE(json.find("\"max_gap\":900,\"extends\":false"), std::string::npos) << json;
}

TEST_F(PlotJsonTest, ARefusedTableIsNamedWithTheServersReason) {
  const RunResult j = plot({"-j", "-t", "no<such>table", "-i", "1"}, kBase, kBase + kDay);
  ASSERT_TRUE(j.exited && j.exit_code == 0) << j.err;
  const std::string json = read_file(dir_.file("out"));
  EXPECT_NE(json.find("\"table\":\"no\\u003csuch\\u003etable\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"error\":\""), std::string::npos) << json;
  EXPECT_NE(json.find("doesn\\u0027t exist"), std::string::npos) << json;
  EXPECT_EQ(json.find('<'), std::string::npos) << json;
}

TEST_F(PlotJsonTest, CgiAnswerIsJson) {
  fill(1, 1, 288, 1);
  RunOptions opt;
  opt.env = {{"SERVER_NAME", "127.0.0.1"},
             {"REQUEST_METHOD", "GET"},
             {"QUERY_STRING", "t1=" + table_ + "&t1_name=in&iid=1&json=1&measured=1&begin=" +
                                  std::to_string(kBase) + "&end=" + std::to_string(kBase + kDay)}};
  opt.cwd = dir_.path();
  ASSERT_EQ(write_file(dir_.file("kelp.conf"), read_file(dir_.file("web.conf"))), 0);
  const RunResult r = run_program(bin_dir() + "/kelpplot", {}, opt);
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
  EXPECT_EQ(r.out.rfind("Content-Type: application/json; charset=utf-8\n\n{\"begin\":", 0), 0u)
      << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("\"name\":\"in\""), std::string::npos);
}

// The overview (-O): per id the legend's Cur and Max and the percentile
// line's rate of the same day's graph, % of speed, the newest row and whether
// it is recent (within HighSkewSlop x Interval of now).
TEST_F(PlotJsonTest, OverviewFiguresAreTheGraphsOfTheDay) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int32_t busy = 800000 + getpid() % 100000, idle = busy + 1;
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + std::to_string(busy) + "," +
          std::to_string(idle) + ")");
  ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `description`) VALUES (" +
                    std::to_string(busy) + ", 10000, 'busy'), (" + std::to_string(idle) +
                    ", 10000, 'idle')"),
            0);
  // The busy id: a row every 300 s up to a minute ago; the idle one stopped 2 h ago.
  const int64_t base = now - 60 - 300 * 288;
  const std::string t = sql_identifier(table_);
  ASSERT_EQ(run_sql("INSERT INTO " + t + " SELECT " + std::to_string(busy) + ", FROM_UNIXTIME(" +
                    std::to_string(base) + " + 300 * seq), 300 * ((seq * 37) % 100 + 1) FROM " +
                    "seq_1_to_288"),
            0);
  ASSERT_EQ(run_sql("INSERT INTO " + t + " SELECT " + std::to_string(idle) + ", FROM_UNIXTIME(" +
                    std::to_string(base) + " + 300 * seq), 3000 FROM seq_1_to_264"),
            0);
  const int64_t begin = now - kDay;
  const RunResult o = plot({"-O", "-t", table_, "-d", "95"}, begin, now);
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + std::to_string(busy) + "," +
          std::to_string(idle) + ")");
  ASSERT_TRUE(o.exited && o.exit_code == 0) << o.err;
  const std::string json = read_file(dir_.file("out"));
  const auto entry = [&](int32_t id) {
    const size_t at = json.find("{\"id\":" + std::to_string(id) + ",");
    return at == std::string::npos ? std::string() : json.substr(at, json.find("}}", at) - at);
  };
  const std::string b = entry(busy), i = entry(idle);
  ASSERT_FALSE(b.empty()) << json.substr(0, 300);
  ASSERT_FALSE(i.empty());
  EXPECT_NE(b.find("\"speed\":10000,\"last_row\":" + std::to_string(base + 300 * 288) +
                   ",\"recent\":true,\"status\":null"),
            std::string::npos)
      << b;
  EXPECT_NE(i.find("\"recent\":false"), std::string::npos) << i;
  EXPECT_NE(i.find("\"cur\":10,\"max\":10,\"pct\":10,"), std::string::npos) << i;
  EXPECT_NE(i.find("\"cur_pct\":0.1,"), std::string::npos) << i;
  // The graph of the same day: its legend's Cur and Max, its percentile line.
  const RunResult p = plot({"-vvv", "-s", "-t", table_, "-i", std::to_string(busy), "-d", "95"},
                           begin, now);
  ASSERT_TRUE(p.exited && p.exit_code == 0) << p.err;
  const std::vector<std::string> legend = matches(p.err, "  Legend: ", "\n");
  ASSERT_EQ(legend.size(), 1u) << p.err;
  const std::vector<std::string> in = matches(b, "\"in\":{", "}");
  ASSERT_EQ(in.size(), 1u) << b;
  const std::vector<std::string> cur = matches(in[0], "\"cur\":", ",");
  const std::vector<std::string> max = matches(in[0], "\"max\":", ",");
  const std::vector<std::string> pct = matches(in[0], "\"pct\":", ",");
  ASSERT_EQ(cur.size(), 1u) << b;
  ASSERT_EQ(max.size(), 1u) << b;
  ASSERT_EQ(pct.size(), 1u) << b;
  char text[64];
  snprintf(text, sizeof text, "Cur: %7.2fbps", std::stod(cur[0]));
  EXPECT_NE(legend[0].find(text), std::string::npos) << legend[0] << " / " << text;
  snprintf(text, sizeof text, "Max: %7.2fbps", std::stod(max[0]));
  EXPECT_NE(legend[0].find(text), std::string::npos) << legend[0] << " / " << text;
  snprintf(text, sizeof text, "95th rate: %2.3f ", std::stod(pct[0]));
  EXPECT_NE(p.err.find(text), std::string::npos) << text;
}

// The overview of an id with hour steps in the span: its figures are those of
// the steps ("source":"hour"), the legend's Cur and Max and the percentile of
// kelpplot -s -j over the same span (drawn from the same steps); an id
// without steps keeps the raw rows' figures and no "source".
TEST_F(PlotJsonTest, OverviewFiguresFromHourStepsAreTheStepGraphs) {
  const int32_t stepped = 810000 + getpid() % 100000, raw = stepped + 1;
  const std::string ids = std::to_string(stepped) + "," + std::to_string(raw);
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + ids + ")");
  ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`) VALUES (" + std::to_string(stepped) +
                    ", 100000), (" + std::to_string(raw) + ", 100000)"),
            0);
  fill(stepped, 1, kRows, 1);
  RunOptions opt;
  opt.timeout_seconds = 90;
  const RunResult c = run_program(bin_dir() + "/kelpconsolidate",
                                  {"-c", dir_.file("consolidate.conf"), "-t", table_}, opt);
  ASSERT_TRUE(c.exited && c.exit_code == 0) << c.err;
  fill(raw, 1, kRows, 2);  // after the consolidation: raw rows only
  const int64_t begin = kBase + 2 * kDay, end = kBase + 33 * kDay;
  const RunResult o = plot({"-O", "-t", table_, "-d", "95"}, begin, end);
  const std::string json = read_file(dir_.file("out"));
  const RunResult g =
      plot({"-s", "-j", "-t", table_, "-i", std::to_string(stepped), "-d", "95"}, begin, end);
  const std::string graph = read_file(dir_.file("out"));
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + ids + ")");
  run_sql("DROP TABLE IF EXISTS `kelp_steps`." + sql_identifier(table_ + "_hour"));
  run_sql("DROP TABLE IF EXISTS `kelp_steps`." + sql_identifier(table_ + "_day"));
  ASSERT_TRUE(o.exited && o.exit_code == 0) << o.err;
  ASSERT_TRUE(g.exited && g.exit_code == 0) << g.err;
  const auto figures = [&](int32_t id) {
    const size_t at = json.find("{\"id\":" + std::to_string(id) + ",");
    if (at == std::string::npos) return std::string();
    const size_t in = json.find("\"in\":{", at);
    return in == std::string::npos ? std::string() : json.substr(in, json.find('}', in) - in + 1);
  };
  const std::string s = figures(stepped), r = figures(raw);
  ASSERT_FALSE(s.empty()) << json.substr(0, 300);
  ASSERT_FALSE(r.empty()) << json.substr(0, 300);
  EXPECT_NE(s.find(",\"source\":\"hour\"}"), std::string::npos) << s;
  EXPECT_EQ(r.find("source"), std::string::npos) << r;
  EXPECT_NE(r.find("\"rows\":" + std::to_string(31 * 288) + ","), std::string::npos) << r;
  // The step graph of the same span: its legend's Cur and Max, its percentile.
  const std::vector<std::string> legend = matches(graph, "\"legend\":\"", "\"");
  const std::vector<std::string> rate = matches(graph, "\"percentile\":95,\"rate\":", ",}");
  ASSERT_EQ(legend.size(), 1u) << graph.substr(0, 400);
  ASSERT_EQ(rate.size(), 1u) << graph.substr(0, 400);
  const std::vector<std::string> cur = matches(s, "\"cur\":", ",");
  const std::vector<std::string> max = matches(s, "\"max\":", ",");
  const std::vector<std::string> pct = matches(s, "\"pct\":", ",");
  ASSERT_EQ(cur.size(), 1u) << s;
  ASSERT_EQ(max.size(), 1u) << s;
  ASSERT_EQ(pct.size(), 1u) << s;
  char text[64], want[64];
  snprintf(text, sizeof text, "Cur: %7.2fbps", std::stod(cur[0]));
  EXPECT_NE(legend[0].find(text), std::string::npos) << legend[0] << " / " << text;
  snprintf(text, sizeof text, "Max: %7.2fbps", std::stod(max[0]));
  EXPECT_NE(legend[0].find(text), std::string::npos) << legend[0] << " / " << text;
  snprintf(text, sizeof text, "%2.3f", std::stod(pct[0]));
  snprintf(want, sizeof want, "%2.3f", std::stod(rate[0]));
  EXPECT_STREQ(text, want);
}

}  // namespace

namespace {

// The overview with a Status_Table: each interface's status from the poll
// status and its rows, the last answer from the status table.
TEST_F(PlotJsonTest, OverviewStatusComesFromTheStatusTable) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int32_t first = 850000 + getpid() % 100000;
  const std::string ids = std::to_string(first) + "," + std::to_string(first + 1) + "," +
                          std::to_string(first + 2) + "," + std::to_string(first + 3);
  const std::string status = "ov_status_" + std::to_string(getpid());
  const std::string s = sql_identifier(status), t = sql_identifier(table_);
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + ids + ")");
  run_sql("DROP TABLE IF EXISTS " + s);
  ASSERT_EQ(run_sql("CREATE TABLE " + s + " LIKE `poll_status`"), 0);
  std::string values;
  for (int k = 0; k < 4; ++k) {
    values += std::string(k ? "," : "") + "(" + std::to_string(first + k) + ", 10000, 'st')";
  }
  ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `description`) VALUES " + values), 0);
  // first: rows up to a minute ago; first + 1: answering with no rows for an
  // hour (idle); first + 2: silent; first + 3: no status row.
  for (int k = 0; k < 3; ++k) {
    const int64_t end = k == 0 ? now - 60 : now - 3600;
    ASSERT_EQ(run_sql("INSERT INTO " + t + " SELECT " + std::to_string(first + k) +
                      ", FROM_UNIXTIME(" + std::to_string(end) + " - 300 * (10 - seq)), 3000 * seq"
                      " FROM seq_1_to_10"),
              0);
  }
  const std::string tbl = "'" + table_ + "'";
  const std::string when = "FROM_UNIXTIME(" + std::to_string(now - 30) + ")";
  const std::string silent_since = "FROM_UNIXTIME(" + std::to_string(now - 900) + ")";
  ASSERT_EQ(run_sql("INSERT INTO " + s + " VALUES ('10.9.9.9', '', '', 0, 'answered', '', " +
                    when + ", " + when + ", " + when + "), ('10.9.9.9', " + tbl + ", '.1', " +
                    std::to_string(first) + ", 'answered', '', " + when + ", " + when +
                    ", NULL), ('10.9.9.9', " + tbl + ", '.2', " + std::to_string(first + 1) +
                    ", 'answered', '', " + when + ", " + when + ", NULL), ('10.9.9.9', " + tbl +
                    ", '.3', " + std::to_string(first + 2) + ", 'no response', '', " + when +
                    ", " + when + ", " + silent_since + ")"),
            0);
  ASSERT_EQ(write_file(dir_.file("web.conf"),
                       read_file(dir_.file("web.conf")) + "Status_Table\t" + status + "\n"),
            0);
  const RunResult o = plot({"-O", "-t", table_}, now - kDay, now);
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + ids + ")");
  run_sql("DROP TABLE IF EXISTS " + s);
  ASSERT_TRUE(o.exited && o.exit_code == 0) << o.err;
  const std::string json = read_file(dir_.file("out"));
  EXPECT_NE(json.find("\"status_table\":\"" + status + "\""), std::string::npos) << json.substr(0, 300);
  const struct {
    int32_t id;
    std::string want;
  } cases[] = {
      {first, "\"status\":\"answering\",\"last_answer\":" + std::to_string(now - 30) + ",\"error\":\"\""},
      {first + 1, "\"status\":\"idle\",\"last_answer\":" + std::to_string(now - 30)},
      {first + 2, "\"status\":\"no response\",\"last_answer\":" + std::to_string(now - 900)},
      {first + 3, "\"status\":\"not polled\",\"last_answer\":null"},
  };
  for (const auto& c : cases) {
    const size_t at = json.find("{\"id\":" + std::to_string(c.id) + ",");
    ASSERT_NE(at, std::string::npos) << c.id;
    const std::string entry = json.substr(at, json.find("}}", at) - at);
    EXPECT_NE(entry.find(c.want), std::string::npos) << entry << "\nwant " << c.want;
  }
}

}  // namespace

namespace {

// ifAdminStatus of the inventory in the overview: "admin_status" beside the
// speed where it is known, and with a status table "admin-down" before idle,
// no response and not polled, but not before traffic counted now.
TEST_F(PlotJsonTest, OverviewAdminDownComesBeforeIdleAndSilence) {
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int32_t first = 860000 + getpid() % 100000;
  const struct {
    const char* what;
    const char* admin;     // if_admin_status
    const char* outcome;   // of its status row; nullptr: none
    bool rows_now;         // rows up to a minute ago (else up to an hour ago)
    const char* answer;    // its entry without a status table
    const char* status;    // and with one
  } cases[] = {
      {"down, traffic now", "2", "answered", true, "\"speed\":10000,\"admin_status\":\"down\",", "answering"},
      {"down, idle", "2", "answered", false, "\"admin_status\":\"down\",", "admin-down"},
      {"down, silent", "2", "no response", false, "\"admin_status\":\"down\",", "admin-down"},
      {"down, not polled", "2", nullptr, false, "\"admin_status\":\"down\",", "admin-down"},
      {"testing, silent", "3", "no response", false, "\"admin_status\":\"testing\",", "no response"},
      {"up, idle", "1", "answered", false, "\"admin_status\":\"up\",", "idle"},
      {"unknown, not polled", "NULL", nullptr, false, "\"speed\":10000,\"last_row\":", "not polled"},
  };
  const int n = static_cast<int>(std::size(cases));
  std::string ids;
  for (int k = 0; k < n; ++k) ids += (k ? "," : "") + std::to_string(first + k);
  const std::string status = "ov_admin_" + std::to_string(getpid());
  const std::string s = sql_identifier(status), t = sql_identifier(table_);
  const std::string when = "FROM_UNIXTIME(" + std::to_string(now - 30) + ")";
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + ids + ")");
  run_sql("DROP TABLE IF EXISTS " + s);
  ASSERT_EQ(run_sql("CREATE TABLE " + s + " LIKE `poll_status`"), 0);
  ASSERT_EQ(run_sql("INSERT INTO " + s + " VALUES ('10.9.9.8', '', '', 0, 'answered', '', " + when +
                    ", " + when + ", " + when + ")"),
            0);
  for (int k = 0; k < n; ++k) {
    const std::string id = std::to_string(first + k);
    ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `description`, `if_admin_status`) "
                      "VALUES (" + id + ", 10000, 'adm', " + cases[k].admin + ")"),
              0);
    const int64_t end = cases[k].rows_now ? now - 60 : now - 3600;
    ASSERT_EQ(run_sql("INSERT INTO " + t + " SELECT " + id + ", FROM_UNIXTIME(" +
                      std::to_string(end) + " - 300 * (10 - seq)), 3000 * seq FROM seq_1_to_10"),
              0);
    if (cases[k].outcome == nullptr) continue;
    ASSERT_EQ(run_sql("INSERT INTO " + s + " VALUES ('10.9.9.8', '" + table_ + "', '.1." + id +
                      "', " + id + ", '" + cases[k].outcome + "', '', " + when + ", " + when +
                      ", NULL)"),
              0);
  }
  const auto entries = [&](const std::string& json) {
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
      const size_t at = json.find("{\"id\":" + std::to_string(first + k) + ",");
      out.push_back(at == std::string::npos ? std::string()
                                            : json.substr(at, json.find("}}", at) - at));
    }
    return out;
  };
  RunResult o = plot({"-O", "-t", table_}, now - kDay, now);
  ASSERT_TRUE(o.exited && o.exit_code == 0) << o.err;
  const std::vector<std::string> plain = entries(read_file(dir_.file("out")));
  ASSERT_EQ(write_file(dir_.file("web.conf"),
                       read_file(dir_.file("web.conf")) + "Status_Table\t" + status + "\n"),
            0);
  o = plot({"-O", "-t", table_}, now - kDay, now);
  run_sql("DELETE FROM `interface` WHERE `id` IN (" + ids + ")");
  run_sql("DROP TABLE IF EXISTS " + s);
  ASSERT_TRUE(o.exited && o.exit_code == 0) << o.err;
  const std::vector<std::string> with = entries(read_file(dir_.file("out")));
  for (int k = 0; k < n; ++k) {
    EXPECT_NE(plain[k].find(cases[k].answer), std::string::npos) << cases[k].what << "\n" << plain[k];
    EXPECT_NE(plain[k].find("\"status\":null"), std::string::npos) << cases[k].what;
    EXPECT_NE(with[k].find(std::string("\"status\":\"") + cases[k].status + "\""), std::string::npos)
        << cases[k].what << "\n" << with[k];
  }
  EXPECT_EQ(plain[n - 1].find("admin_status"), std::string::npos) << plain[n - 1];
}

// The batches of the overview read over several connections at once give
// the same figures as one connection reading them in turn: 2,100 ids of
// rows of their own (five batches), read with 1 and with kBatchReaders.
TEST_F(PlotJsonTest, OverviewReadersGiveTheFiguresOfOneReader) {
  const int32_t first = 700000 + (getpid() % 40) * 2500;
  constexpr int kIds = 2100;
  const std::string range =
      "BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + kIds - 1);
  run_sql("DELETE FROM `interface` WHERE `id` " + range);
  ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `description`) SELECT " +
                    std::to_string(first - 1) + " + seq, 100000, 'rd' FROM seq_1_to_" +
                    std::to_string(kIds)),
            0);
  // Rows of every id over the last 30 × 300 s, some with a gap or a skewed step.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  ASSERT_EQ(run_sql("INSERT INTO " + sql_identifier(table_) + " SELECT " + std::to_string(first - 1) +
                    " + i.seq, FROM_UNIXTIME(" + std::to_string(now) +
                    " - 300 * r.seq - IF(r.seq % 7 = i.seq % 7, 200, 0)), "
                    "(i.seq * 7919 + r.seq * 104729) % 1000000 FROM seq_1_to_" +
                    std::to_string(kIds) + " i JOIN seq_1_to_30 r WHERE (i.seq + r.seq) % 11 <> 0"),
            0);
  use_test_database();
  config.Interval = 300;
  DbSession db;
  ASSERT_EQ(db.open("kelp"), 0);
  Overview ov[2];
  for (int k = 0; k < 2; ++k) {
    ov[k].begin = now - kDay;
    ov[k].end = now;
    ov[k].now = now;
    ov[k].tables[0] = table_;
    ov[k].factor = 8;
    ov[k].readers = k == 0 ? 1 : kBatchReaders;
    ASSERT_EQ(overview_read(db.get(), &ov[k]), 0);
  }
  db.close();
  run_sql("DELETE FROM `interface` WHERE `id` " + range);
  size_t compared = 0;
  for (int32_t id = first; id < first + kIds; ++id) {
    const auto a = ov[0].interfaces.find(id), b = ov[1].interfaces.find(id);
    ASSERT_TRUE(a != ov[0].interfaces.end() && b != ov[1].interfaces.end()) << id;
    const OverviewFigures& x = a->second.in;
    const OverviewFigures& y = b->second.in;
    EXPECT_TRUE(x.rows == y.rows && x.cur == y.cur && x.max == y.max && x.pct == y.pct &&
                x.last == y.last && a->second.last_row == b->second.last_row)
        << id << ": " << x.rows << " " << x.cur << " " << x.max << " " << x.pct << " / " << y.rows
        << " " << y.cur << " " << y.max << " " << y.pct;
    compared += x.rows > 0 ? 1 : 0;
  }
  EXPECT_EQ(compared, static_cast<size_t>(kIds));
}

}  // namespace
