// Tests of the PID-file guard: fresh, stale, live and refused PID files.
#include "poller/pid_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/config.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The id of a process that has ended and been reaped.
pid_t ended_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class PidFileTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);
    config.verbosity = 0;
    char tmpl[] = "/tmp/kelp_pid_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/kelppoll.pid";
  }
  void TearDown() override {
    unlink(path.c_str());
    unlink((dir + "/victim").c_str());
    rmdir(dir.c_str());
  }
  void write_file(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string own_line() const { return std::to_string(getpid()) + "\n"; }

  std::string dir;
  std::string path;
};

TEST_F(PidFileTest, NoFileWritesTheOwnId) {
  EXPECT_EQ(pid_file_guard(path.c_str()), 0);
  EXPECT_EQ(slurp(path), own_line());
}

TEST_F(PidFileTest, StaleIdsAreReplaced) {
  write_file(std::to_string(ended_pid()) + "\n" + std::to_string(ended_pid()) + "\n");
  EXPECT_EQ(pid_file_guard(path.c_str()), 0);
  EXPECT_EQ(slurp(path), own_line());
}

TEST_F(PidFileTest, StaleMessagesAtVerbosityOne) {
  const pid_t gone = ended_pid();
  write_file(std::to_string(gone) + "\n");
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(pid_file_guard(path.c_str()), 0);
  const std::string id = std::to_string(gone);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Checking another instance with pid " + id + ".\nPID " + id +
                " is no longer running. Starting anyway.\n");
}

TEST_F(PidFileTest, LiveIdEndsTheProcess) {
  // The test process itself is alive; the death test runs the guard in a child.
  write_file(own_line());
  EXPECT_EXIT(pid_file_guard(path.c_str()), testing::ExitedWithCode(1), "");
  EXPECT_EQ(slurp(path), own_line());
}

TEST_F(PidFileTest, StaleThenLiveLineRemovesTheFileAndStillEnds) {
  write_file(std::to_string(ended_pid()) + "\n" + own_line());
  EXPECT_EXIT(pid_file_guard(path.c_str()), testing::ExitedWithCode(1), "");
  EXPECT_NE(access(path.c_str(), F_OK), 0);  // removed after the stale line
}

TEST_F(PidFileTest, LinesWithoutAPositiveIdAreSkipped) {
  // 0 and -1 would test whole process groups (which exist): never "running".
  write_file("0\n-1\n-" + std::to_string(getpgrp()) + "\nabc\n\n99999999999999\n");
  EXPECT_EQ(pid_file_guard(path.c_str()), 0);
  EXPECT_EQ(slurp(path), own_line());
}

TEST_F(PidFileTest, SymbolicLinkIsNotFollowed) {
  const std::string victim = dir + "/victim";
  std::ofstream(victim) << "keep me\n";
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  EXPECT_EQ(pid_file_guard(path.c_str()), -1);
  EXPECT_EQ(slurp(victim), "keep me\n");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(PidFileTest, SymbolicLinkToALiveIdIsNotRead) {
  const std::string victim = dir + "/victim";
  std::ofstream(victim) << own_line();
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  EXPECT_EQ(pid_file_guard(path.c_str()), -1);  // not read, not written, no exit
  EXPECT_EQ(slurp(victim), own_line());
}

TEST_F(PidFileTest, NonRegularFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(pid_file_guard(path.c_str()), -1);
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(pid_file_guard(path.c_str()), -1);
  rmdir(path.c_str());
}

TEST_F(PidFileTest, UncreatableFileGivesMinusOne) {
  const std::string missing = dir + "/no/such/dir/kelppoll.pid";
  EXPECT_EQ(pid_file_guard(missing.c_str()), -1);
}

// The shutdown removes the file only when it names this process, and reads a
// planted link no more than the guard does.
TEST_F(PidFileTest, OwnFileIsRecognisedAndNothingElse) {
  EXPECT_EQ(pid_file_is_own(path.c_str()), 0);  // no file
  write_file(own_line());
  EXPECT_EQ(pid_file_is_own(path.c_str()), 1);
  write_file(std::to_string(ended_pid()) + "\n");
  EXPECT_EQ(pid_file_is_own(path.c_str()), 0);
  write_file("-" + own_line());
  EXPECT_EQ(pid_file_is_own(path.c_str()), 0);
  unlink(path.c_str());
  const std::string victim = dir + "/victim";
  std::ofstream(victim) << own_line();
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  EXPECT_EQ(pid_file_is_own(path.c_str()), 0);
}

// Another instance is a running process of the same program; a live process
// of another program (here sleep) is not one, and its id is replaced.
TEST_F(PidFileTest, OnlyARunningInstanceOfThisProgramCounts) {
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the exec has given the child its own name.
  for (int i = 0; i < 500 && pid_file_same_program(other); i++) usleep(10000);
  EXPECT_EQ(pid_file_same_program(getpid()), 1);
  EXPECT_EQ(pid_file_same_program(other), 0);
  EXPECT_EQ(pid_file_same_program(ended_pid()), 0);
  write_file(std::to_string(other) + "\n");
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(pid_file_guard(path.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Checking another instance with pid " + std::to_string(other) + ".\nPID " +
                std::to_string(other) + " is no kelppoll. Starting anyway.\n");
  EXPECT_EQ(slurp(path), own_line());
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST_F(PidFileTest, RefusalSaysWhy) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(pid_file_guard(path.c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unable to use PID file '" + path + "': not a regular file - exiting.\n");
}

}  // namespace
