// Tests of kelpconsolidate's command line: values, ranges and the order of the ages.
#include "consolidate/consolidate_options.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Parses `words` (after the program name); returns the status and fills *opt and *err.
// The options point into argv, which outlives the parse in a program: the words of
// every call are kept for the life of the test process.
int parse(std::vector<std::string> given, ConsolidateOptions* opt, std::string* err) {
  // A list leaves its earlier elements in place as it grows, so pointers handed out by earlier
  // calls still hold.
  static std::list<std::vector<std::string>> kept;
  std::vector<std::string>& words = kept.emplace_back(std::move(given));
  // The program name must go in before any pointer is taken, because inserting at the front moves
  // the other words.
  words.insert(words.begin(), "kelpconsolidate");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // As in main, argv ends with a null pointer that the count passed below leaves out.
  argv.push_back(nullptr);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  const int rc = read_consolidate_options(static_cast<int>(words.size()), argv.data(), opt, f);
  // The buffer of open_memstream is sure to be complete only after a flush or close, so it is read
  // after this and then freed here.
  fclose(f);
  *err = buf;
  free(buf);
  return rc;
}

TEST(ConsolidateOptions, Accepted) {
  ConsolidateOptions opt;
  std::string err;
  // Repeated options add up: -vv gives verbosity 2 and each -t appends a table. A lookback of 0 is
  // a valid value, unlike an age of 0.
  ASSERT_EQ(parse({"-vv", "-c", "k.conf", "-t", "a", "-t", "b", "-l", "0", "-b", "7", "-r", "30",
                   "-H", "400", "-D", "4000", "-j", "4"},
                  &opt, &err),
            0)
      << err;
  EXPECT_EQ(opt.verbosity, 2u);
  EXPECT_STREQ(opt.configfile, "k.conf");
  EXPECT_EQ(opt.tables, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(opt.lookback_hours, 0);
  EXPECT_EQ(opt.batch_ids, 7);
  EXPECT_EQ(opt.raw_days, 30);
  EXPECT_EQ(opt.hour_days, 400);
  EXPECT_EQ(opt.day_days, 4000);
  EXPECT_EQ(opt.jobs, 4);
}

TEST(ConsolidateOptions, DefaultsRemoveNothing) {
  ConsolidateOptions opt;
  std::string err;
  ASSERT_EQ(parse({}, &opt, &err), 0);
  // Since -r refuses 0, this value can only mean that no age was given.
  EXPECT_EQ(opt.raw_days, 0);
  EXPECT_EQ(opt.hour_days, 0);
  EXPECT_EQ(opt.day_days, 0);
  EXPECT_EQ(opt.lookback_hours, kDefaultLookbackHours);
  EXPECT_EQ(opt.jobs, 1) << "one connection, no worker threads";
}

TEST(ConsolidateOptions, HelpAndQuiet) {
  ConsolidateOptions opt;
  std::string err;
  EXPECT_EQ(parse({"-h"}, &opt, &err), 1);
  // Without -h these ages would be refused, as 10 days of hour steps do not outlive 30 days of raw
  // rows.
  EXPECT_EQ(parse({"-r", "30", "-h", "-H", "10"}, &opt, &err), 1) << "-h wins over what follows";
  EXPECT_EQ(err, "");
  ConsolidateOptions quiet;
  ASSERT_EQ(parse({"-q"}, &quiet, &err), 0) << err;
  EXPECT_TRUE(quiet.quiet);
  EXPECT_FALSE(ConsolidateOptions{}.quiet);
}

TEST(ConsolidateOptions, Refused) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  // The ages are also compared when the middle one is absent: -r 30 with -D 10 is refused without
  // any -H.
  const Case cases[] = {
      {{"-r", "0"}, "-r needs a number from 1"},
      {{"-r", "12x"}, "-r needs a number"},
      {{"-b", "1001"}, "-b needs a number from 1 to 1000"},
      {{"-l", "-1"}, "-l needs a number"},
      {{"-j", "0"}, "-j needs a number from 1 to 32"},
      {{"-j", "33"}, "-j needs a number from 1 to 32"},
      {{"-r", "30", "-H", "10"}, "hour steps must outlive raw rows"},
      {{"-H", "30", "-D", "10"}, "day steps must outlive hour steps"},
      {{"-r", "30", "-D", "10"}, "day steps must outlive raw rows"},
      {{"-x"}, "unknown option"},
      {{"-t"}, "missing value: -t"},
      {{"extra"}, "unexpected word: extra"},
  };
  for (const Case& c : cases) {
    ConsolidateOptions opt;
    std::string err;
    EXPECT_EQ(parse(c.words, &opt, &err), -1) << c.message;
    // The message may stand anywhere in the output, so text around it does not matter.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
