// Tests of the mode choice, the command-line reader, the usage text and the
// CGI parameter reader.
#include "plotter/plot_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/console.h"
#include "common/diag.h"
#include "plotter/cgi.h"

namespace {

std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return out;
  int c;
  while ((c = fgetc(f)) != EOF) out += static_cast<char>(c);
  fclose(f);
  return out;
}

const char kUsage[] =
    "Usage: kelpplot -t tbls -i iids [-o file] [-u units] [-f factor] [-vv] [-mnb] [-d per] "
    "[-lgxy] begin end\n"
    "    -o output file, PNG format (default to stdout)\n"
    "    -t DB table (can use multiple times)\n"
    "    -i interface id (can use multiple times)\n"
    "    -f to specify integer factor (e.g. bytes to bits)\n"
    "    -u y-axis units string\n"
    "    -p for impulses\n"
    "    -g for gauges\n"
    "    -l to fill area beneath first plot line\n"
    "    -a aggregate interface ids\n"
    "    -d to add dth percentile line\n"
    "    -x to scale xaxis to current time\n"
    "    -y to scale yaxis to interface speed\n"
    "    -v verbosity (can use multiple times)\n"
    "    -m,n,b set plot size to MxN with bottom border B pixels\n"
    "    begin and end are unix timestamps\n";

// Request, geometry and a writable argument vector as the driver prepares them.
class RequestTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);
    config.verbosity = 0;
    req = PlotRequest{};
    geo = PlotGeometry{};
    geo.xplot = 500;
    geo.yplot = 150;
    geo.borderb = 70;
  }
  void TearDown() override { config.verbosity = 0; }

  char** args(const std::vector<std::string>& words) {
    storage = words;
    argv.clear();
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv.data();
  }
  int argc() const { return static_cast<int>(storage.size()); }
  void read(const std::vector<std::string>& words) {
    char** v = args(words);
    read_options(argc(), v, &req, &geo);
  }

  PlotRequest req;
  PlotGeometry geo;
  std::vector<std::string> storage;
  std::vector<char*> argv;
};

TEST(PlotModeTest, ServerNameAndWordCount) {
  struct {
    const char* server;
    int words;
    PlotMode mode;
  } cases[] = {{nullptr, 0, kPlotCgi},     {nullptr, 1, kPlotUsage}, {nullptr, 3, kPlotUsage},
               {nullptr, 4, kPlotOptions}, {nullptr, 9, kPlotOptions}, {"www", 0, kPlotCgi},
               {"www", 2, kPlotCgi},       {"www", 6, kPlotCgi}};
  for (const auto& c : cases) {
    EXPECT_EQ(plot_mode(c.server, c.words), c.mode) << (c.server ? c.server : "-") << c.words;
  }
}

TEST(UsageTest, TextByteForByte) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  write_usage(out, "kelpplot");
  fclose(out);
  EXPECT_EQ(std::string(buf, len), kUsage);
  free(buf);
}

TEST_F(RequestTest, OneTableOneId) {
  read({"kelpplot", "-t", "ifOut", "-i", "5", "1000", "2000", "extra"});
  EXPECT_EQ(req.ntables, 1);
  EXPECT_STREQ(req.tables[0], "ifOut");
  EXPECT_EQ(req.niids, 1);
  EXPECT_EQ(req.iids[0], 5);
  EXPECT_EQ(geo.begin, 1000);
  EXPECT_EQ(geo.end, 2000);
  EXPECT_STREQ(geo.units, "bps");
  EXPECT_EQ(req.factor, 1);
}

TEST_F(RequestTest, EveryOption) {
  read({"kelpplot", "-a", "-b80", "-c", "/x/kelp.conf", "-d", "95", "-f", "8", "-g", "-l", "-m",
        "600", "-n", "200", "-o", "out.png", "-p", "-t", "a", "-tb", "-u", "B", "-x", "-y", "-i",
        "1", "-i2", "10", "20"});
  EXPECT_EQ(req.aggregate, 1);
  EXPECT_EQ(geo.borderb, 80);
  EXPECT_STREQ(req.configfile, "/x/kelp.conf");
  EXPECT_EQ(req.percentile, 95);
  EXPECT_EQ(req.factor, 8);
  EXPECT_EQ(geo.gauge, 1);
  EXPECT_EQ(req.filled, 1);
  EXPECT_EQ(geo.xplot, 600);
  EXPECT_EQ(geo.yplot, 200);
  EXPECT_STREQ(req.outputfile, "out.png");
  EXPECT_EQ(geo.impulses, 1);
  ASSERT_EQ(req.ntables, 2);
  EXPECT_STREQ(req.tables[1], "b");
  EXPECT_STREQ(geo.units, "B");
  EXPECT_EQ(geo.scalex, 1);
  EXPECT_EQ(geo.scaley, 1);
  ASSERT_EQ(req.niids, 2);
  EXPECT_EQ(req.iids[1], 2);
}

TEST_F(RequestTest, NumbersReadAsLeadingIntegers) {
  read({"kelpplot", "-f", "bits", "-i", "12ab", "1000x", "junk"});
  EXPECT_EQ(req.factor, 0);
  EXPECT_EQ(req.iids[0], 12);
  EXPECT_EQ(geo.begin, 1000);
  EXPECT_EQ(geo.end, 0);
}

TEST_F(RequestTest, VerbosityAndVersionLines) {
  FILE* saved = diag_stream;
  char* buf = nullptr;
  size_t len = 0;
  diag_stream = open_memstream(&buf, &len);
  read({"kelpplot", "-vv", "-t", "x", "1", "2"});
  fclose(diag_stream);
  diag_stream = saved;
  EXPECT_EQ(config.verbosity.load(), 2u);
  EXPECT_EQ(std::string(buf, len), "KELPplot version 0.7.5.\n1 table(s), 0 iid(s) to plot.\n");
  free(buf);
}

TEST_F(RequestTest, ReadingStopsAtTheFirstWord) {
  read({"kelpplot", "-t", "a", "1000", "-g", "2000"});
  EXPECT_EQ(geo.gauge, 0);
  EXPECT_EQ(geo.begin, 1000);
  EXPECT_EQ(geo.end, 0);  // "-g" read as the end word
}

TEST_F(RequestTest, ExtraSlotsAreIgnored) {
  FILE* saved = diag_stream;
  char* buf = nullptr;
  size_t len = 0;
  diag_stream = open_memstream(&buf, &len);
  read({"kelpplot", "-t", "a", "-t", "b", "-t", "c", "-t", "d", "-i", "1", "-i", "2", "-i", "3",
        "-i", "4", "-i", "5", "-i", "6", "1", "2"});
  fclose(diag_stream);
  diag_stream = saved;
  EXPECT_EQ(req.ntables, 3);
  EXPECT_STREQ(req.tables[2], "c");
  EXPECT_EQ(req.niids, 5);
  EXPECT_EQ(req.iids[4], 5);
  EXPECT_EQ(std::string(buf, len),
            "Ignoring table d: at most 3 tables.\nIgnoring interface id 6: at most 5 ids.\n");
  free(buf);
}

// Every refusal prints the usage text on standard output and exits with 255.
TEST_F(RequestTest, RefusalsGiveTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"kelpplot", "-t", "ifOut", "-i", "5", "1000"},
      {"kelpplot", "-h", "1", "2"},
      {"kelpplot", "-q", "1", "2"},
      {"kelpplot", "-v", "-v", "-v", "-i"},
      {"kelpplot", "-m", "9", "1", "2"},
      {"kelpplot", "-n", "4097", "1", "2"},
      {"kelpplot", "-b", "-1", "1", "2"},
  };
  const std::string out = testing::TempDir() + "kelpplot_usage.txt";
  for (const auto& words : cases) {
    char** v = args(words);
    int n = argc();
    EXPECT_EXIT(
        {
          if (freopen(out.c_str(), "w", stdout) == nullptr) exit(3);
          read_options(n, v, &req, &geo);
          exit(0);
        },
        testing::ExitedWithCode(255), "")
        << words[1];
    EXPECT_EQ(read_file(out), kUsage) << words[1];
  }
}

TEST_F(RequestTest, SizeRefusalNamesTheBound) {
  char** v = args({"kelpplot", "-m", "5000", "1", "2"});
  int n = argc();
  EXPECT_EXIT(
      {
        if (freopen("/dev/null", "w", stdout) == nullptr) exit(3);
        read_options(n, v, &req, &geo);
      },
      testing::ExitedWithCode(255),
              "kelpplot: -m 5000 is out of range, it must be 10 to 4096 pixels.");
}

// CGI requests, read through our CGI layer from a GET query string.
class CgiParamsTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    cgi_forget_request();
  }
  void TearDown() override {
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
    cgi_forget_request();
    RequestTest::TearDown();
  }
  void get(const char* query) {
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query, 1);
    ASSERT_EQ(cgi_read_request_from(stdin), 0);
    read_cgi_params(&req, &geo);
  }
};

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
  EXPECT_EQ(req.tablenames[1], nullptr);
  EXPECT_STREQ(geo.units, "B");
  EXPECT_EQ(req.configfile, nullptr);
  EXPECT_EQ(req.outputfile, nullptr);
  EXPECT_EQ(config.verbosity.load(), 0u);
}

TEST_F(CgiParamsTest, Defaults) {
  get("begin=1&end=2&gauge=");
  EXPECT_STREQ(geo.units, "bps");
  EXPECT_EQ(req.factor, 1);
  EXPECT_EQ(geo.gauge, 0);
  EXPECT_EQ(req.ntables, 0);
  EXPECT_EQ(req.niids, 0);
}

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
  EXPECT_EQ(std::string(buf, len),
            "Ignoring interface id 6: at most 5 ids.\nIgnoring interface id 7: at most 5 ids.\n");
  free(buf);
}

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
  fclose(in);
  read_cgi_params(&req, &geo);
  EXPECT_EQ(geo.begin, 1000);
  EXPECT_EQ(geo.end, 2000);
  ASSERT_EQ(req.niids, 2);
  EXPECT_EQ(req.iids[1], 7);
  EXPECT_EQ(req.ntables, 1);
  EXPECT_EQ(cgi_require_span(stdout), 0);
}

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

TEST_F(CgiParamsTest, MissingSpanIsABadRequest) {
  struct {
    const char* query;
    int result;
    const char* answer;
  } cases[] = {
      {"begin=1&end=2", 0, ""},
      {"end=2", -1,
       "Status: 400 Bad Request\nContent-type: text/plain\n\nMissing parameter: begin\n"},
      {"begin=1&end=", -1,
       "Status: 400 Bad Request\nContent-type: text/plain\n\nMissing parameter: end\n"},
      {"t1=x", -1,
       "Status: 400 Bad Request\nContent-type: text/plain\n\nMissing parameter: begin\n"
       "Missing parameter: end\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    get(c.query);
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    EXPECT_EQ(cgi_require_span(out), c.result) << c.query;
    fclose(out);
    EXPECT_EQ(std::string(buf, len), c.answer) << c.query;
    free(buf);
    TearDown();
  }
}

TEST_F(CgiParamsTest, DebugOpensThePrivateLog) {
  const std::string tag = timestamp_tag();
  get("debug=3&begin=1&end=2");
  ASSERT_NE(diag_stream, stderr);
  EXPECT_EQ(config.verbosity.load(), 3u);
  fclose(diag_stream);
  diag_stream = stderr;
  // The log carries the time of the run; allow for a second boundary.
  std::string path = std::string(kDebugLogName) + "." + tag;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    path = std::string(kDebugLogName) + "." + timestamp_tag();
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  }
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unlink(path.c_str());
}

// A symbolic link or a non-regular file at the log's name is never written through.
TEST(DebugLogTest, RefusesLinksAndNonRegularFiles) {
  const std::string base = testing::TempDir() + "kelpplot_log_test";
  const std::string target = testing::TempDir() + "kelpplot_log_target";
  for (int kind = 0; kind < 2; kind++) {
    for (int attempt = 0; attempt < 3; attempt++) {
      const std::string path = base + "." + timestamp_tag();
      unlink(path.c_str());
      rmdir(path.c_str());
      FILE* t = fopen(target.c_str(), "w");
      ASSERT_NE(t, nullptr);
      fputs("keep", t);
      fclose(t);
      if (kind == 0) {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      } else {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      }
      int rc = open_debug_log(base.c_str());
      const bool same_second = path == base + "." + timestamp_tag();
      if (rc == 0) {
        fclose(diag_stream);
        diag_stream = stderr;
      }
      unlink(path.c_str());
      rmdir(path.c_str());
      if (!same_second) continue;
      EXPECT_EQ(rc, -1) << kind;
      EXPECT_EQ(diag_stream, stderr);
      EXPECT_EQ(read_file(target), "keep");
      break;
    }
  }
  unlink(target.c_str());
}

}  // namespace
