// Tests of the command-line reader and its usage text.
#include "plotter/plot_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/diag.h"
#include "tests/plotter/request_fixture.h"

namespace {

// Compared in full by both the direct test of write_usage and the refusal test, so a change to the
// usage wording has to be made here as well.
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

TEST(UsageTest, TextByteForByte) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  write_usage(out, "kelpplot");
  // The stream has to be closed before buf and len are read, because open_memstream brings them up
  // to date on a flush or close. The buffer then belongs to the caller, who frees it.
  fclose(out);
  EXPECT_EQ(std::string(buf, len), kUsage);
  free(buf);
}

// Units and factor are not given, so their defaults show. A third word after begin and end is
// accepted and has no effect on either.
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

// Values come both as a separate word and joined to the letter: -b80 is a border of 80, -tb is
// table b rather than two flags, and -i2 is id 2.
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

// The output choices beside the PNG: off unless asked for, each by its letter.
TEST_F(RequestTest, MeasuredJsonAndOverviewFlags) {
  read({"kelpplot", "-t", "a", "-i", "1", "10", "20"});
  EXPECT_EQ(req.measured, 0);
  EXPECT_EQ(req.json, 0);
  EXPECT_EQ(req.overview, 0);
  // Clears the first run's request so that the flags seen next come from the second command line,
  // which also shows that a missing -i is not refused.
  req = PlotRequest{};
  read({"kelpplot", "-r", "-j", "-O", "-t", "a", "10", "20"});
  EXPECT_EQ(req.measured, 1);
  EXPECT_EQ(req.json, 1);
  EXPECT_EQ(req.overview, 1);
}

// Trailing text is dropped and a word with no leading digits gives 0 instead of a refusal: 12ab
// reads as 12, junk as 0. A factor of bits therefore replaces the default 1 with 0.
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
  // The diagnostics stream is a global, so it is swapped before the read and put back after the
  // close, which also completes buf and len.
  diag_stream = open_memstream(&buf, &len);
  read({"kelpplot", "-vv", "-t", "x", "1", "2"});
  fclose(diag_stream);
  diag_stream = saved;
  EXPECT_EQ(config.verbosity.load(), 2u);
  EXPECT_EQ(std::string(buf, len), "KELPplot version 0.7.5.\n1 table(s), 0 iid(s) to plot.\n");
  free(buf);
}

// A reader that reordered its words, as GNU getopt does by default, would set the gauge flag and
// take 2000 as the end.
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
  // Four tables against three slots and six ids against five: the first ones keep their slots, and
  // the one left over of each kind is named in a message.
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
  // The rows cover a missing end time, -h, an unknown letter, an option without its value, a width
  // just below the minimum of 10, a height of 4097 and a negative border.
  const std::vector<std::vector<std::string>> cases = {
      {"kelpplot", "-t", "ifOut", "-i", "5", "1000"},
      {"kelpplot", "-h", "1", "2"},
      {"kelpplot", "-q", "1", "2"},
      {"kelpplot", "-v", "-v", "-v", "-i"},
      {"kelpplot", "-m", "9", "1", "2"},
      {"kelpplot", "-n", "4097", "1", "2"},
      {"kelpplot", "-b", "-1", "1", "2"},
  };
  // EXPECT_EXIT matches its pattern against standard error only, so the child sends standard
  // output to a file for the parent to compare. Opening it with "w" empties it for each case.
  const std::string out = testing::TempDir() + "kelpplot_usage.txt";
  for (const auto& words : cases) {
    char** v = args(words);
    int n = argc();
    // Codes 3 and 0 keep a failed reopen and an accepted command line apart from a refusal; either
    // one fails the check for 255. The child has ended when the macro returns, so the file can be
    // read next.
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
  // No exit follows read_options here: if it returned, the death test would fail because the child
  // did not die. The usage text goes to /dev/null, since the message under test is on standard
  // error.
  EXPECT_EXIT(
      {
        if (freopen("/dev/null", "w", stdout) == nullptr) exit(3);
        read_options(n, v, &req, &geo);
      },
      testing::ExitedWithCode(255),
              "kelpplot: -m 5000 is out of range, it must be 10 to 4096 pixels.");
}

}  // namespace
