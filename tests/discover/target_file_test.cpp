// Tests of the target file on disk: the read of a missing, a linked and a
// special file, and the atomic replace keeping the mode.
#include "discover/target_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Exercises the read and the replace of a target file on real files, in a new temporary directory
// for each test. read_target_file fills a TargetFileInfo, which the test hands on to
// replace_target_file, so that a change between the two calls can be noticed. The replace returns
// 0 when done, 1 when the file has changed and -1 on an error. SetUp only names path_ and does not
// create it, so each test starts with the file missing.
class TargetFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelp_target_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/targets";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Stream buffer iterators keep whitespace and NUL bytes. A file that cannot be opened gives an
  // empty string.
  std::string slurp() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
  std::string path_;
};

TEST_F(TargetFileTest, MissingFileReadsEmptyAndIsCreatedWithItsMode) {
  // Not empty at first, so the check below proves that the read clears it.
  std::string text = "x";
  TargetFileInfo info;
  std::string error;
  ASSERT_EQ(read_target_file(path_.c_str(), &text, &info, &error), 0) << error;
  EXPECT_FALSE(info.exists);
  EXPECT_EQ(text, "");
  ASSERT_EQ(replace_target_file(path_.c_str(), "a\n", info, &error), 0) << error;
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kNewTargetFileMode);
  EXPECT_EQ(slurp(), "a\n");
}

TEST_F(TargetFileTest, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
  {
    // The inner scope closes the stream, which flushes the text before the file is read.
    std::ofstream out(path_);
    out << "old\n";
  }
  // Plain creation would hardly give this mode (0666 under umask 022 is 0644), so finding 0604
  // afterwards means it was carried over.
  ASSERT_EQ(chmod(path_.c_str(), 0604), 0);
  std::string text;
  TargetFileInfo info;
  std::string error;
  ASSERT_EQ(read_target_file(path_.c_str(), &text, &info, &error), 0) << error;
  EXPECT_EQ(text, "old\n");
  // The explicit length keeps the NUL; built from the bare literal, the string would end after
  // "new".
  ASSERT_EQ(replace_target_file(path_.c_str(), std::string("new\0\n", 5), info, &error), 0) << error;
  EXPECT_EQ(slurp(), std::string("new\0\n", 5));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // ls -A also lists dot files, so a hidden leftover would raise the count to 2.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) = 1").c_str()), 0);
}

TEST_F(TargetFileTest, LinkAndSpecialFileAreRefused) {
  const std::string real = dir_ + "/real";
  { std::ofstream out(real); }
  ASSERT_EQ(symlink(real.c_str(), path_.c_str()), 0);
  std::string text;
  TargetFileInfo info;
  std::string error;
  EXPECT_EQ(read_target_file(path_.c_str(), &text, &info, &error), -1);
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_target_file(fifo.c_str(), &text, &info, &error), -1);
  EXPECT_EQ(error, "not a regular file");
  EXPECT_EQ(read_target_file(dir_.c_str(), &text, &info, &error), -1);
}

TEST_F(TargetFileTest, ReplaceInAMissingDirectoryFails) {
  TargetFileInfo info;
  std::string error;
  EXPECT_EQ(replace_target_file((dir_ + "/no/targets").c_str(), "x\n", info, &error), -1);
  EXPECT_NE(error.find("temporary file"), std::string::npos) << error;
}

// A file changed since it was read (appended to, rewritten with the same size,
// created, removed) is not replaced: 1, the change kept, no temporary file left.
TEST_F(TargetFileTest, FileChangedSinceItWasReadIsNotReplaced) {
  // "old\n" and "new\n" are both 4 bytes, so size alone cannot show the rewrite; the mv puts
  // another file at the path. The touch leaves content and size alone and changes only the times.
  const struct {
    const char* what;
    bool exists;  // before the read
    const char* change;  // shell command run in the directory after the read
  } cases[] = {
      {"appended to", true, "echo 'by hand' >> targets"},
      {"rewritten, same size", true, "printf 'new\\n' > targets.x && mv targets.x targets"},
      {"touched only", true, "touch -d '2001-01-01' targets"},
      {"created", false, "echo 'by hand' > targets"},
      {"removed", true, "rm targets"},
  };
  for (const auto& c : cases) {
    // All cases share one directory, so the file of the case before has to go, above all for
    // "created".
    std::system(("rm -f '" + path_ + "'").c_str());
    if (c.exists) std::ofstream(path_) << "old\n";
    std::string text;
    TargetFileInfo info;
    std::string error;
    ASSERT_EQ(read_target_file(path_.c_str(), &text, &info, &error), 0) << error;
    EXPECT_TRUE(target_file_unchanged(path_.c_str(), info)) << c.what;
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + c.change).c_str()), 0) << c.what;
    // In the "removed" case this is empty, and the later comparison then shows that the file was
    // not created again.
    const std::string after = slurp();
    EXPECT_FALSE(target_file_unchanged(path_.c_str(), info)) << c.what;
    EXPECT_EQ(replace_target_file(path_.c_str(), "written\n", info, &error), 1) << c.what;
    EXPECT_EQ(slurp(), after) << c.what;
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | grep -c kelpdiscover) = 0").c_str()), 0)
        << c.what;
  }
}

}  // namespace
