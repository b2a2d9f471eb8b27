// Tests of the CGI mapping: parameters of a web request into a plot request.
#include "plotter/cgi_params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cgi.h"
#include "common/config.h"
#include "common/console.h"
#include "common/diag.h"
#include "plotter/bad_request.h"
#include "plotter/debug_log.h"
#include "tests/plotter/request_fixture.h"

namespace {

// Turns query strings, or name=value lines from a stream, into a PlotRequest and a PlotGeometry
// and checks the fields that result. The fixture's get loads a query and fills req and geo; the
// offline test does the two steps itself with cgi_read_request_from and read_cgi_params. Tests
// with a table of cases call SetUp and TearDown by hand around each one, since gtest runs them
// only once per test and leftovers of one query would otherwise reach the next. Some parameters
// also touch global state, namely the verbosity and diag_stream.
TEST_F(CgiParamsTest, EveryParameter) {
  get("factor=8&percentile=95&aggr=&scalex=1&scaley=yes&xplot=600&yplot=200&borderb=90"
      "&impulses=1&gauge=0&filled=1&begin=1000&end=2000&iid=4&title=My+graph"
      "&t1=ifIn&t1_name=In%20side&t2=ifOut&units=B");
  EXPECT_EQ(req.factor, 8);
  EXPECT_EQ(req.percentile, 95);
  EXPECT_EQ(req.aggregate, 0);  // empty value: not present
  EXPECT_EQ(geo.scalex, 1);
  EXPECT_EQ(geo.scaley, 1);
  EXPECT_EQ(geo.xplot, 600);
  EXPECT_EQ(geo.yplot, 200);
  EXPECT_EQ(geo.borderb, 90);
  EXPECT_EQ(geo.impulses, 1);
  EXPECT_EQ(geo.gauge, 1);  // gauge=0 switches it on
  EXPECT_EQ(req.filled, 1);
  EXPECT_EQ(geo.begin, 1000);
  EXPECT_EQ(geo.end, 2000);
  ASSERT_EQ(req.niids, 1);
  EXPECT_EQ(req.iids[0], 4);
  EXPECT_STREQ(geo.title, "My graph");
  ASSERT_EQ(req.ntables, 2);
  EXPECT_STREQ(req.tables[0], "ifIn");
  EXPECT_STREQ(req.tablenames[0], "In side");
  EXPECT_STREQ(req.tables[1], "ifOut");
  // Table t2 came without t2_name, so its name slot stays null instead of borrowing the table's
  // name.
  EXPECT_EQ(req.tablenames[1], nullptr);
  EXPECT_STREQ(geo.units, "B");
  EXPECT_EQ(req.configfile, nullptr);
  EXPECT_EQ(req.outputfile, nullptr);
  EXPECT_EQ(config.verbosity.load(), 0u);
}

TEST_F(CgiParamsTest, MeasuredJsonAndOverview) {
  get("begin=1&end=2&measured=1&json=yes&overview=1");
  EXPECT_EQ(req.measured, 1);
  EXPECT_EQ(req.json, 1);
  EXPECT_EQ(req.overview, 1);
  // The old request is dropped and req starts afresh, so the zeros below cannot be confused with
  // the 1s the first query set.
  cgi_forget_request();
  req = PlotRequest{};
  get("begin=1&end=2&measured=&json=");
  EXPECT_EQ(req.measured, 0);
  EXPECT_EQ(req.json, 0);
  EXPECT_EQ(req.overview, 0);
}

// An empty gauge counts as absent and leaves the flag at 0, unlike gauge=0 in EveryParameter,
// which turns it on.
TEST_F(CgiParamsTest, Defaults) {
  get("begin=1&end=2&gauge=");
  EXPECT_STREQ(geo.units, "bps");
  EXPECT_EQ(req.factor, 1);
  EXPECT_EQ(geo.gauge, 0);
  EXPECT_EQ(req.ntables, 0);
  EXPECT_EQ(req.niids, 0);
}

// Ids may come as repeated parameters or as one value split at newlines (%0A). Empty pieces and
// empty values take no slot, so all four queries give 3 and 7.
TEST_F(CgiParamsTest, InterfaceIdsRepeatedOrOnNewLines) {
  const char* queries[] = {"iid=3&iid=7", "iid=3%0A7", "iid=3%0A%0A7%0A", "iid=&iid=3&iid=7"};
  for (const char* q : queries) {
    SetUp();
    get(q);
    ASSERT_EQ(req.niids, 2) << q;
    EXPECT_EQ(req.iids[0], 3) << q;
    EXPECT_EQ(req.iids[1], 7) << q;
    TearDown();
  }
}

// A piece that holds no number reads as 0, however it is followed.
TEST_F(CgiParamsTest, BlankIdPiecesReadAsZero) {
  // A piece is skipped only when it has no characters at all. In the first query the middle piece
  // is a lone carriage return, which is kept and reads as 0; a plus decodes to a space, so "+7"
  // still reads as 7.
  struct {
    const char* query;
    std::vector<int32_t> iids;
  } cases[] = {
      {"iid=3%0D%0A%0D%0A7", {3, 0, 7}},
      {"iid=3%0A+%0A7", {3, 0, 7}},
      {"iid=+7%0A-%0A8", {7, 0, 8}},
  };
  for (const auto& c : cases) {
    SetUp();
    get(c.query);
    EXPECT_EQ(std::vector<int32_t>(req.iids, req.iids + req.niids), c.iids) << c.query;
    TearDown();
  }
}

// Seven ids meet five slots: 1 to 5 are kept, the message names 6 as the first one dropped and
// counts 7 as the "1 more".
TEST_F(CgiParamsTest, LongIdListStopsAtTheSlots) {
  FILE* saved = diag_stream;
  char* buf = nullptr;
  size_t len = 0;
  diag_stream = open_memstream(&buf, &len);
  get("iid=1%0A2%0A3%0A4%0A5%0A6%0A7");
  fclose(diag_stream);
  diag_stream = saved;
  EXPECT_EQ(req.niids, 5);
  EXPECT_EQ(req.iids[4], 5);
  EXPECT_EQ(std::string(buf, len), "Ignoring interface id 6 and 1 more: at most 5 ids.\n");
  free(buf);
}

// Tables are packed in order of their number, not of their place in the query, so t3=c&t1=a gives
// a, c. A name moves with its table: in t1_name=A&t2=b, b takes the first slot and its missing
// name replaces A.
TEST_F(CgiParamsTest, TableGapsAreClosed) {
  struct {
    const char* query;
    int ntables;
    const char* tables[3];
    const char* names[3];
  } cases[] = {
      {"t2=b&t2_name=B", 1, {"b", nullptr, nullptr}, {"B", nullptr, nullptr}},
      {"t3=c&t1=a", 2, {"a", "c", nullptr}, {nullptr, nullptr, nullptr}},
      {"t1_name=A", 0, {nullptr, nullptr, nullptr}, {"A", nullptr, nullptr}},
      {"t1_name=A&t2=b", 1, {"b", nullptr, nullptr}, {nullptr, nullptr, nullptr}},
      {"t1=a&t2=b&t3=c&t3_name=C", 3, {"a", "b", "c"}, {nullptr, nullptr, "C"}},
  };
  for (const auto& c : cases) {
    SetUp();
    get(c.query);
    EXPECT_EQ(req.ntables, c.ntables) << c.query;
    for (int s = 0; s < 3; s++) {
      EXPECT_STREQ(req.tables[s], c.tables[s]) << c.query << " slot " << s;
      EXPECT_STREQ(req.tablenames[s], c.names[s]) << c.query << " slot " << s;
    }
    TearDown();
  }
}

TEST_F(CgiParamsTest, OfflineModeFromStandardInput) {
  FILE* in = tmpfile();
  fputs("begin=1000\niid=3\niid=7\nt1=ifOut\nend=2000\n", in);
  rewind(in);
  ASSERT_EQ(cgi_read_request_from(in), 0);
  // The stream is closed before the parameters are read, so the request must have been taken in
  // completely by then.
  fclose(in);
  read_cgi_params(&req, &geo);
  EXPECT_EQ(geo.begin, 1000);
  EXPECT_EQ(geo.end, 2000);
  ASSERT_EQ(req.niids, 2);
  EXPECT_EQ(req.iids[1], 7);
  EXPECT_EQ(req.ntables, 1);
  EXPECT_EQ(cgi_require_span(stdout), 0);
}

// The accepted ranges are 10 to 4096 for xplot, 5 to 4096 for yplot and 0 to 1024 for borderb.
// Values outside move to the nearest limit instead of being refused: 4097 becomes 4096 and -4
// becomes 0.
TEST_F(CgiParamsTest, SizesAreClamped) {
  get("xplot=5&yplot=99999&borderb=-4");
  EXPECT_EQ(geo.xplot, 10);
  EXPECT_EQ(geo.yplot, 4096);
  EXPECT_EQ(geo.borderb, 0);
  TearDown();
  SetUp();
  get("xplot=4097&yplot=1&borderb=2000");
  EXPECT_EQ(geo.xplot, 4096);
  EXPECT_EQ(geo.yplot, 5);
  EXPECT_EQ(geo.borderb, 1024);
}

TEST_F(CgiParamsTest, DebugOpensThePrivateLog) {
  // Taken before the request opens the log, so the log's name carries this second or a later one.
  const std::string tag = timestamp_tag();
  get("debug=3&begin=1&end=2");
  ASSERT_NE(diag_stream, stderr);
  EXPECT_EQ(config.verbosity.load(), 3u);
  close_debug_log();
  EXPECT_EQ(diag_stream, stderr);
  // The log carries the time of the run; allow for a second boundary.
  std::string path = std::string(kDebugLogName) + "." + tag;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    path = std::string(kDebugLogName) + "." + timestamp_tag();
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  }
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unlink(path.c_str());
}

}  // namespace
