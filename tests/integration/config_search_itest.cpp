// Tests of the configuration search of kelpdiscover, kelpinventory and
// kelpconsolidate through the programs: with no kelp.conf to be found they
// write none (the poller and the plotter write a default file, these never
// do) and end with a line naming where they looked; a file given with -c
// that cannot be read is named with the system's reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace {

// Runs each program of the table in one shared empty directory and compares exit status, standard
// output and standard error in full, so a change of wording in a program needs the same change
// here.
TEST(ConfigSearch, NoFileFoundIsAnErrorAndNoneIsWritten) {
  // The search goes on to these two paths after the current directory. A file at either would be
  // found, and the "no configuration file found" cases could not occur.
  if (access("/usr/local/etc/kelp.conf", F_OK) == 0 || access("/etc/kelp.conf", F_OK) == 0)
    GTEST_SKIP() << "a system-wide kelp.conf exists";
  TempDir cwd;
  ASSERT_FALSE(cwd.path().empty());
  // The current directory comes first in the message, so the expected text has to be built at run
  // time from the temporary path.
  const std::string looked =
      "(looked for " + cwd.path() + "/kelp.conf, /usr/local/etc/kelp.conf, /etc/kelp.conf); ";
  const std::string unreadable = ": No such file or directory\n";
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // 0 for the CGI case, whose failure is told by the Status: 500 header in the output; 255 for
    // the command-line cases.
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"kelpinventory",
       {},
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "id=3"}},
       0,
       "Status: 500 Internal Server Error\nContent-Type: application/json; charset=utf-8\n"
       "Cache-Control: no-store\n\n{\"error\":\"The configuration file cannot be read\"}\n",
       "kelpinventory: no configuration file found " + looked +
           "put kelp.conf beside the program (its current directory)\n"},
      {"kelpinventory",
       {},
       {{"REQUEST_METHOD", ""}},
       255,
       "",
       "kelpinventory: no configuration file found " + looked + "name one with -c CONF\n"},
      {"kelpinventory",
       {"-c", "nowhere.conf"},
       {{"REQUEST_METHOD", ""}},
       255,
       "",
       "kelpinventory: cannot read the configuration file nowhere.conf" + unreadable},
      {"kelpconsolidate",
       {},
       {},
       255,
       "",
       "kelpconsolidate: no configuration file found " + looked +
           "name one with -c FILE (contrib/kelp.conf.example shows one)\n"},
      {"kelpconsolidate",
       {"-c", "nowhere.conf"},
       {},
       255,
       "",
       "kelpconsolidate: cannot read the configuration file nowhere.conf" + unreadable},
      {"kelpdiscover",
       {"-n", "-t", "targets", "127.0.0.1"},
       {},
       255,
       "",
       "kelpdiscover: no configuration file found " + looked + "name one with -c conf\n"},
      {"kelpdiscover",
       {"-n", "-c", "nowhere.conf", "-t", "targets", "127.0.0.1"},
       {},
       255,
       "",
       "kelpdiscover: cannot read the configuration file nowhere.conf" + unreadable},
  };
  for (const auto& c : cases) {
    RunOptions opt;
    opt.cwd = cwd.path();
    opt.env = c.env;
    const RunResult r = run_program(bin_dir() + "/" + c.program, c.args, opt);
    // Labels a failure with the program and its first two arguments, as in "kelpdiscover -n -c". A
    // case therefore has either no arguments or at least two, since args[1] is read whenever args
    // is not empty.
    const std::string what = c.program + (c.env.count("QUERY_STRING") ? " (CGI)" : "") +
                             (c.args.empty() ? "" : " " + c.args[0] + " " + c.args[1]);
    // A run that did not exit has no status worth comparing, so this ends the test; the EXPECT
    // lines below let the remaining cases run.
    ASSERT_TRUE(r.exited) << what;
    EXPECT_EQ(r.exit_code, c.exit_code) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
    // Checked after every run because the directory is shared: a file left by one program would be
    // found by the next, and the label names the first to write it.
    EXPECT_NE(access(cwd.file("kelp.conf").c_str(), F_OK), 0) << what << " wrote a kelp.conf";
  }
}

}  // namespace
