// Tests of the line reader: what a file gives line by line, where a line is
// cut, and which files are refused before anything is read.
#include "common/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

class LineReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/kelp-line-reader-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/file";
  }
  void TearDown() override {
    unlink(path_.c_str());
    // Most tests create no fifo, and the failed unlink is ignored. Both names must be gone before
    // rmdir, which removes only an empty directory.
    unlink((dir_ + "/fifo").c_str());
    rmdir(dir_.c_str());
  }
  // Every line the reader returns as "text|cut|number", then how it ended.
  std::vector<std::string> lines_of(const std::string& content, size_t limit = 1 << 20) {
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the reader opens it.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    LineReader reader;
    std::vector<std::string> out;
    if (line_reader_open(path_.c_str(), limit, &reader) != LineOpen::kOpened) return {"refused"};
    for (;;) {
      const LineRead got = line_reader_next(&reader);
      // Whatever is not a line ends the loop, and its name becomes the last element, after the
      // lines already collected.
      if (got != LineRead::kLine) {
        out.push_back(got == LineRead::kEnd ? "end" : got == LineRead::kTooLarge ? "too large"
                                                                                 : "error");
        return out;
      }
      // Building the string from a char pointer stops at the first NUL, so the line "a\0b\n" shows
      // up as "a".
      out.push_back(std::string(reader.text) + "|" + (reader.cut ? "cut" : "whole") + "|" +
                    std::to_string(reader.line_no));
    }
  }

  std::string dir_;
  std::string path_;
};

TEST_F(LineReaderTest, LinesAndWhereTheyAreCut) {
  const std::string s511(511, 'a');
  const std::string s512(512, 'b');
  struct ReadCase {
    const char* what;
    std::string content;
    std::vector<std::string> want;
  };
  const ReadCase cases[] = {
      {"empty", "", {"end"}},
      {"two lines", "x 1\ny 2\n", {"x 1\n|whole|1", "y 2\n|whole|2", "end"}},
      {"last line without newline", "x 1\ny 2", {"x 1\n|whole|1", "end"}},
      {"511 characters", s511 + "\nz\n", {s511 + "|whole|1", "z\n|whole|2", "end"}},
      {"512 characters", s512 + "\nz\n", {s512.substr(0, 511) + "|cut|1", "z\n|whole|2", "end"}},
      {"several reads long", std::string(5000, 'c') + "\nz\n",
       {std::string(511, 'c') + "|cut|1", "z\n|whole|2", "end"}},
      {"long last line without newline", "z\n" + s512, {"z\n|whole|1", "end"}},
      {"NUL bytes", std::string("a\0b\n", 4) + "z\n", {"a|whole|1", "z\n|whole|2", "end"}},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(lines_of(c.content), c.want) << c.what;
}

// A file that grows past the bound after it was opened is cut off there.
TEST_F(LineReaderTest, FileGrowingPastTheBoundStopsTheRead) {
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << std::string(30, 'x') << "\n";
  LineReader reader;
  // The file has 31 bytes here, within the bound of 40, so the open succeeds. The append makes it
  // 62: the first line still fits, while the second would pass the bound.
  ASSERT_EQ(line_reader_open(path_.c_str(), 40, &reader), LineOpen::kOpened);
  std::ofstream(path_, std::ios::binary | std::ios::app) << std::string(30, 'y') << "\n";
  EXPECT_EQ(line_reader_next(&reader), LineRead::kLine);
  EXPECT_EQ(line_reader_next(&reader), LineRead::kTooLarge);
}

TEST_F(LineReaderTest, OnlyABoundedRegularFileOpens) {
  std::ofstream(path_) << "0123456789\n";
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct OpenCase {
    std::string path;
    size_t limit;
    LineOpen want;
  };
  // The file is 11 bytes long with its newline, so a limit of 11 is just enough and 10 is one too
  // few.
  const OpenCase cases[] = {
      {path_, 11, LineOpen::kOpened},
      {path_, 10, LineOpen::kTooLarge},
      {dir_ + "/missing", 100, LineOpen::kCannotOpen},
      {dir_, 100, LineOpen::kDirectory},
      {fifo, 100, LineOpen::kNotRegular},  // without blocking for a writer
      {"/dev/zero", 100, LineOpen::kNotRegular},
  };
  for (const OpenCase& c : cases) {
    LineReader reader;
    EXPECT_EQ(line_reader_open(c.path.c_str(), c.limit, &reader), c.want) << c.path;
    // A refused open must leave file null, whichever verdict it gives.
    EXPECT_EQ(reader.file != nullptr, c.want == LineOpen::kOpened) << c.path;
  }
}

// Two verdicts give no text: success, and a failed open. The limit passed in, 1 << 20, appears in
// the last text as 1048576.
TEST(LineOpenRefusal, TextPerVerdict) {
  const struct {
    LineOpen verdict;
    const char* want;
  } cases[] = {{LineOpen::kOpened, ""},
               {LineOpen::kCannotOpen, ""},
               {LineOpen::kDirectory, strerror(EISDIR)},
               {LineOpen::kNotRegular, "not a regular file"},
               {LineOpen::kTooLarge, "larger than 1048576 bytes"}};
  for (const auto& c : cases) {
    // An enum class has no stream output of its own, so a failure prints the verdict's number.
    EXPECT_EQ(line_open_refusal(c.verdict, 1 << 20), c.want) << static_cast<int>(c.verdict);
  }
}

}  // namespace
