// Tests of the CGI debug log: what it refuses to write through, and its owner.
#include "plotter/debug_log.h"

#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/diag.h"
#include "tests/plotter/request_fixture.h"

namespace {

// A symbolic link, a hard link or a non-regular file at the log's name is
// never written through.
TEST(DebugLogTest, RefusesLinksAndNonRegularFiles) {
  const std::string base = testing::TempDir() + "kelpplot_log_test";
  const std::string target = testing::TempDir() + "kelpplot_log_target";
  for (int kind = 0; kind < 3; kind++) {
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
      } else if (kind == 1) {
        ASSERT_EQ(link(target.c_str(), path.c_str()), 0);
      } else {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      }
      int rc = open_debug_log(base.c_str());
      const bool same_second = path == base + "." + timestamp_tag();
      if (rc == 0) {
        close_debug_log();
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

// The log's owner closes it and hands diag_stream back to the stream it
// replaced; a second open closes the first log.
TEST(DebugLogTest, OwnerGivesTheStreamBack) {
  const std::string base = testing::TempDir() + "kelpplot_owner_test";
  FILE* before = tmpfile();
  ASSERT_NE(before, nullptr);
  FILE* saved = diag_stream;
  diag_stream = before;
  ASSERT_EQ(open_debug_log(base.c_str()), 0);
  FILE* first = diag_stream;
  EXPECT_NE(first, before);
  ASSERT_EQ(open_debug_log(base.c_str()), 0);
  EXPECT_NE(diag_stream, before);
  close_debug_log();
  EXPECT_EQ(diag_stream, before);
  close_debug_log();  // nothing open: nothing changes
  EXPECT_EQ(diag_stream, before);
  diag_stream = saved;
  fclose(before);
  glob_t logs;  // the logs carry the time of day in their names
  if (glob((base + ".*").c_str(), 0, nullptr, &logs) == 0) {
    for (size_t k = 0; k < logs.gl_pathc; k++) unlink(logs.gl_pathv[k]);
  }
  globfree(&logs);
}

}  // namespace
