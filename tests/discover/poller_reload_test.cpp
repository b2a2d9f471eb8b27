// Tests of the poller reload: the PID file line, the process check, and the
// refusals that send no signal (a link, a special file, a process that is not
// kelppoll).
#include "discover/poller_reload.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Checks how a PID file line becomes a process id, then gives reload_poller a set of files it has
// to refuse. The fixture starts a sleep child and the test writes its id to real.pid, so a signal
// sent in spite of a refusal could hit a live process. The child must still run after all the
// refusals.
TEST(PidLineValue, Table) {
  // A result of 0 means no usable id. 99999999999 does not fit a pid_t, and kill would take 0 or a
  // negative number as a process group. Text after the digits is ignored.
  const struct {
    const char* line;
    pid_t pid;
  } cases[] = {{"123\n", 123}, {"42", 42},   {"0\n", 0},          {"-5\n", 0},
               {"x\n", 0},     {"", 0},      {"99999999999\n", 0}, {"7 trailing\n", 7}};
  for (const auto& c : cases) EXPECT_EQ(pid_line_value(c.line), c.pid) << c.line;
}

class PollerReloadTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelp_reload_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // A process that is not kelppoll: it must never get the signal.
    child_ = fork();
    if (child_ == 0) {
      execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit skips the exit handlers and stream buffers copied from
      // the test process.
      _exit(127);
    }
    ASSERT_GT(child_, 0);
  }
  void TearDown() override {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string write_pid_file(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // With WNOHANG, waitpid returns 0 while the child runs; for an ended child it would return its
  // pid.
  bool child_alive() { return waitpid(child_, nullptr, WNOHANG) == 0; }
  std::string dir_;
  pid_t child_ = -1;
};

TEST_F(PollerReloadTest, RefusalsSendNoSignal) {
  const std::string real = write_pid_file("real.pid", std::to_string(child_) + "\n");
  const std::string link = dir_ + "/link.pid";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  const std::string fifo = dir_ + "/fifo.pid";
  // Nothing opens this FIFO for writing, so a blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {real, "is not a running kelppoll"},
      {link, "cannot open it"},
      {fifo, "not a regular file"},
      {write_pid_file("empty.pid", ""), "it is empty"},
      {write_pid_file("words.pid", "kelppoll\n"), "holds no process id"},
      {dir_ + "/missing.pid", "cannot open it"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(reload_poller(c.path.c_str(), &error), -1) << c.path;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
  }
  EXPECT_TRUE(child_alive());
  EXPECT_FALSE(process_is_poller(child_));
  EXPECT_FALSE(process_is_poller(getpid()));
}

}  // namespace
