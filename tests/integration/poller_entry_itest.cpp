// Tests of kelppoll's start-up through the real executable: usage, fatal
// start-up paths, root and identity change, daemon mode and its PID file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/config.h"
#include "harness.h"

namespace {

using namespace std::chrono_literals;

// $KELP_BIN_DIR/kelppoll; without it, kelppoll beside this test executable
// (both are built into <build>/bin).
std::string kelppoll_path() {
  std::string dir = bin_dir();
  if (dir.empty()) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      dir.assign(self, static_cast<size_t>(n));
      dir.erase(dir.rfind('/'));
    }
  }
  return dir + "/kelppoll";
}

std::string slurp(const std::string& path) { return read_file(path); }

std::string usage_text(const std::string& prog) {
  return "kelppoll - KELP v0.7.5\n"
         "Usage: " +
         prog +
         " [-dmz] [-vvv] [-c <file>] -t <file>\n"
         "\nOptions:\n"
         "  -c <file>   Specify configuration file\n"
         "  -d          Disable database inserts\n"
         "  -p <file>   Specify pid file (defaults to /tmp/kelppoll.pid)\n"
         "  -t <file>   Specify target file\n"
         "  -v          Increase verbosity\n"
         "  -m          Allow multiple instances\n"
         "  -z          Database zero delta inserts\n"
         "  -h          Help\n";
}

// How one run of kelppoll ended.
struct Outcome {
  int status = -1;  // exit code, 1000 + signal, or kStopped after the time limit
  std::string out;
  std::string err;
};

constexpr int kStopped = -2;

// Waits up to `limit` for `pid`; stops it (SIGTERM, then SIGKILL) when it is
// still running. Returns the exit code, 1000 + signal, or kStopped.
int wait_or_stop(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  pid_t got;
  while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  if (got == 0) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; i++) {
      std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return kStopped;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1000 + WTERMSIG(status);
}

// Runs kelppoll with `args` in `cwd`; a run still going after `limit` (a
// foreground poller that reached the scheduler) is killed.
Outcome run_kelppoll(const std::vector<std::string>& args, const std::string& cwd,
                     std::chrono::milliseconds limit = 10s,
                     const std::map<std::string, std::string>& env = {}) {
  RunOptions opt;
  opt.cwd = cwd;
  opt.env = env;
  opt.timeout_seconds = static_cast<double>(limit.count()) / 1000.0;
  const RunResult r = run_program(kelppoll_path(), args, opt);
  Outcome run;
  run.status = r.timed_out ? kStopped : r.exited ? r.exit_code : 1000 + r.term_signal;
  run.out = r.out;
  run.err = r.err;
  return run;
}

// The children of this process (orphaned daemons are reparented to it).
std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid()) out.push_back(pid);
  }
  closedir(d);
  return out;
}

class PollerEntryTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelp_entry_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    chmod(dir.c_str(), 0755);
    // kelp.conf with the defaults, readable by an unprivileged user.
    Config cfg;
    config_defaults(&cfg);
    conf = dir + "/kelp.conf";
    ASSERT_EQ(config_write(conf.c_str(), &cfg), 0);
    chmod(conf.c_str(), 0644);
    targets = dir + "/targets";
    write_file(targets, "127.0.0.1 1.3.6.1.2.1.1.3.0 0 public traffic 1\n");
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }
  static void write_file(const std::string& path, const std::string& text) {
    ASSERT_EQ(::write_file(path, text), 0);
    chmod(path.c_str(), 0644);
  }

  std::string dir;
  std::string conf;
  std::string targets;
};

TEST_F(PollerEntryTest, UsageOnStandardOutputWithStatus255) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-v"}, {"-h"}, {"-t"}, {"-h", "-t", targets}, {"-v", "-t", targets, "-h"}};
  for (const auto& args : cases) {
    const Outcome r = run_kelppoll(args, dir);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 255) << shown;
    EXPECT_EQ(r.out, usage_text(kelppoll_path())) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

TEST_F(PollerEntryTest, TargetListWithoutTargetsIsFatal) {
  struct Row {
    const char* what;
    const char* text;
  };
  const Row rows[] = {{"empty", ""}, {"comments only", "# none\n\n#127.0.0.1 1.3 0 c t 1\n"}};
  for (const Row& row : rows) {
    write_file(targets, row.text);
    const Outcome r = run_kelppoll({"-c", "kelp.conf", "-t", "targets"}, dir);
    EXPECT_EQ(r.status, 255) << row.what;
    EXPECT_EQ(r.err, "Error updating target list.\n") << row.what;
    EXPECT_EQ(r.out, "") << row.what;
  }
  // Without -t there is no list to open: the second line says -t is needed.
  const Outcome r = run_kelppoll({"-c", "kelp.conf", "-d"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "\nCould not open file for reading ''.\n"
            "No target list was given: name it with -t <file>.\n"
            "Error updating target list.\n");
}

// A list that is not there: the system's reason follows the message.
TEST_F(PollerEntryTest, MissingTargetListSaysWhy) {
  const Outcome r = run_kelppoll({"-c", "kelp.conf", "-t", "no-such-list"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "\nCould not open file for reading 'no-such-list'.\n"
            "Reason: No such file or directory.\n"
            "Error updating target list.\n");
}

TEST_F(PollerEntryTest, ConfigurationFileThatCannotBeRead) {
  const Outcome r = run_kelppoll({"-c", "missing.conf", "-t", "targets"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out,
            "Could not read config file: missing.conf\nReason: No such file or directory.\n");
}

// A setting whose number does not fit its range ends the start-up with the
// key named, instead of a poller that runs on another number.
TEST_F(PollerEntryTest, ConfigurationNumbersOutOfRangeAreFatal) {
  struct Row {
    const char* line;
    const char* message;
  };
  const Row rows[] = {
      {"Interval -1\n", "*** Value out of range for Interval: -1 in kelp.conf (0 to 2147483647).\n"},
      {"Interval 1099511627776\n",
       "*** Value out of range for Interval: 1099511627776 in kelp.conf (0 to 2147483647).\n"},
      {"SNMP_Port 70000\n", "*** Value out of range for SNMP_Port: 70000 in kelp.conf (1 to 65535).\n"},
      {"Threads 65537\n", "*** Value out of range for Threads: 65537 in kelp.conf (0 to 65535).\n"},
      {"SNMP_Ver 65538\n", "*** Value out of range for SNMP_Ver: 65538 in kelp.conf (0 to 65535).\n"},
  };
  for (const Row& row : rows) {
    write_file(conf, std::string(row.line));
    const Outcome r = run_kelppoll({"-d", "-c", "kelp.conf", "-t", "targets"}, dir, 3s);
    EXPECT_EQ(r.status, 255) << row.line << r.out;
    EXPECT_EQ(r.err, row.message) << row.line;
    EXPECT_EQ(r.out, "") << row.line;
  }
}

// The configuration must be a regular file of bounded size: a device or a FIFO
// given as -c ends the start-up with a message instead of reading for ever.
TEST_F(PollerEntryTest, ConfigurationThatIsNoRegularFileIsRefused) {
  const std::string fifo = dir + "/fifo.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Row {
    std::string path;
    std::string err;
  };
  const Row rows[] = {
      {"/dev/zero",
       "Using KELP config file [/dev/zero].\n*** Error reading /dev/zero: not a regular file\n"},
      {fifo, "Using KELP config file [" + fifo + "].\n*** Error reading " + fifo +
                 ": not a regular file\n"},
  };
  for (const Row& row : rows) {
    const Outcome r = run_kelppoll({"-v", "-d", "-c", row.path, "-t", "targets"}, dir, 5s);
    EXPECT_EQ(r.status, 255) << row.path;
    EXPECT_EQ(r.err, row.err) << row.path;
  }
}

// The rest of an over-long kelp.conf line is discarded with a message; it is
// never read as a directive of its own.
TEST_F(PollerEntryTest, TailOfALongConfigurationLineIsNoDirective) {
  const std::string comment = "# " + std::string(509, '-');  // one read: 511 characters
  write_file(conf, comment + "SNMP_Port 1\n" + "SNMP_Port 1161\n");
  const Outcome r = run_kelppoll({"-v", "-d", "-c", "kelp.conf", "-t", "targets"}, dir, 3s);
  EXPECT_EQ(r.status, kStopped) << r.err;  // the poller runs
  EXPECT_NE(r.out.find("Initializing SNMP (v2, port 1161).\n"), std::string::npos) << r.out;
  EXPECT_EQ(
      r.err.rfind("Using KELP config file [kelp.conf].\n*** Line 1 of kelp.conf is longer than "
                  "511 characters; the rest of it is ignored.\n",
                  0),
      0u)
      << r.err;
}

// A terminating signal that arrives during start-up ends the process there,
// with the shutdown's message and status: it is pending when kelppoll starts.
TEST_F(PollerEntryTest, SignalPendingAtStartUpEndsIt) {
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (chdir(dir.c_str()) != 0) _exit(120);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    kill(getpid(), SIGTERM);  // pending across exec
    const std::string prog = kelppoll_path();
    execl(prog.c_str(), prog.c_str(), "-v", "-d", "-c", "kelp.conf", "-t", "targets",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  close(out_pipe[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  std::thread drain([&] {
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  });
  const int status = wait_or_stop(pid, 10s);
  drain.join();
  close(out_pipe[0]);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("Quiting: received signal 15.\n"), std::string::npos) << out;
  // Ended before the scheduler: no thread was started.
  EXPECT_EQ(out.find("Initializing threads"), std::string::npos) << out;
}

TEST_F(PollerEntryTest, RootChange) {
  Outcome r = run_kelppoll({"-r", dir + "/no-such-dir", "-t", "targets"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unable to chroot - exiting.\n");
  EXPECT_EQ(r.out, "");
  // Inside the new root the files resolve from its "/".
  write_file(targets, "# nothing to poll\n");
  // (The sanitizer's leak check cannot read /proc inside the new root.)
  r = run_kelppoll({"-v", "-r", dir, "-c", "/kelp.conf", "-t", "/targets"}, dir, 10s,
                   {{"ASAN_OPTIONS", "detect_leaks=0"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "KELP version 0.7.5 starting.\nKELP is now running under chroot path: " + dir +
                       "\n\nReading KELP target list [/targets].\n"
                       "Successfully hashed [0] new targets, (0 bytes).\n");
  EXPECT_EQ(r.err, "Using KELP config file [/kelp.conf].\nError updating target list.\n");
}

TEST_F(PollerEntryTest, UnknownUserOrGroup) {
  struct Row {
    std::vector<std::string> args;
    const char* err;
  };
  const Row rows[] = {
      {{"-u", "no-such-kelp-user", "-t", "targets"}, "Unable to lookup user name - exiting.\n"},
      {{"-g", "no-such-kelp-group", "-t", "targets"}, "Unable to lookup group name - exiting.\n"},
      {{"-g", "no-such-kelp-group", "-u", "nobody", "-t", "targets"},
       "Unable to lookup group name - exiting.\n"},
  };
  for (const Row& row : rows) {
    const Outcome r = run_kelppoll(row.args, dir);
    EXPECT_EQ(r.status, 1) << row.err;
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(PollerEntryTest, UnprivilegedUserAndGroup) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to change identity";
  // Empty list: start-up ends before the hand-over, after the identity change.
  write_file(targets, "");
  struct Row {
    std::vector<std::string> extra;
    std::string ids;
  };
  const Row rows[] = {
      {{"-u", "nobody"}, "65534:" + std::to_string(getgid())},  // the group stays
      {{"-u", "nobody", "-g", "nogroup"}, "65534:65534"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"-v", "-c", conf, "-t", targets};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    const Outcome r = run_kelppoll(args, dir);
    EXPECT_EQ(r.status, 255) << row.ids;
    EXPECT_EQ(r.out, "KELP version 0.7.5 starting.\nKELP is now running under uid:gid of " +
                         row.ids + "\n\nReading KELP target list [" + targets +
                         "].\nSuccessfully hashed [0] new targets, (0 bytes).\n");
    EXPECT_EQ(r.err, "Using KELP config file [" + conf + "].\nError updating target list.\n");
  }
  // A list only root may read: the poller really runs as nobody, and relative
  // paths resolve from "/".
  chmod(targets.c_str(), 0600);
  Outcome r = run_kelppoll({"-c", conf, "-t", targets, "-u", "nobody"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "\nCould not open file for reading '" + targets +
                       "'.\nReason: Permission denied.\nError updating target list.\n");
  r = run_kelppoll({"-c", "kelp.conf", "-t", "targets", "-u", "nobody"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Could not read config file: kelp.conf\nReason: No such file or directory.\n");
}

// The value of `key` ("Groups", "Uid", ...) in a /proc status file, "" when absent.
std::string status_field(const std::string& status_path, const std::string& key) {
  std::ifstream in(status_path);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      std::string value = line.substr(key.size() + 1);
      std::istringstream words(value);
      std::string word, joined;
      while (words >> word) joined += (joined.empty() ? "" : " ") + word;
      return joined;
    }
  }
  return "";
}

// The status files of every thread of `pid`.
std::vector<std::string> thread_status_files(pid_t pid) {
  std::vector<std::string> out;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(task.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') out.push_back(task + "/" + e->d_name + "/status");
  }
  closedir(d);
  return out;
}

// After -u nobody -g nogroup every thread has exactly nobody's groups with
// nogroup: root's group 0 no longer survives the change, so a root:root 0640
// file is out of reach.
TEST_F(PollerEntryTest, IdentityChangeLeavesNoneOfRootsGroups) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to change identity";
  const std::string secret = dir + "/secret.list";
  write_file(secret, "127.0.0.1 1.3.6.1.2.1.1.3.0 0 public traffic 1\n");
  ASSERT_EQ(chown(secret.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(secret.c_str(), 0640), 0);
  const Outcome r = run_kelppoll({"-d", "-c", conf, "-t", secret, "-u", "nobody", "-g", "nogroup"}, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "\nCould not open file for reading '" + secret +
                       "'.\nReason: Permission denied.\nError updating target list.\n");

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    const std::string prog = kelppoll_path();
    execl(prog.c_str(), prog.c_str(), "-d", "-c", conf.c_str(), "-t", targets.c_str(), "-u",
          "nobody", "-g", "nogroup", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The scheduler has started its workers and the signal thread: 1 + 5 + 1.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (thread_status_files(pid).size() < 7 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  const std::vector<std::string> threads = thread_status_files(pid);
  EXPECT_EQ(threads.size(), 7u);
  for (const std::string& status : threads) {
    EXPECT_EQ(status_field(status, "Uid"), "65534 65534 65534 65534") << status;
    EXPECT_EQ(status_field(status, "Gid"), "65534 65534 65534 65534") << status;
    EXPECT_EQ(status_field(status, "Groups"), "65534") << status;
  }
  EXPECT_EQ(wait_or_stop(pid, 0ms), kStopped);
}

// Daemon mode. The test process is a subreaper, so the daemonised grandchild
// becomes its child: its exit status can be collected and it is never left
// running.
class PollerDaemonTest : public PollerEntryTest {
 protected:
  void SetUp() override {
    PollerEntryTest::SetUp();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    pid_path = dir + "/kelppoll.pid";
  }
  void TearDown() override {
    for (pid_t pid : own_children()) {
      if (pid != sleeper) ADD_FAILURE() << "process " << pid << " left running";
      wait_or_stop(pid, 0ms);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    PollerEntryTest::TearDown();
  }
  Outcome run_daemon() {
    return run_kelppoll({"-c", conf, "-t", targets, "-p", pid_path, "-b"}, dir);
  }
  // A daemon that keeps running without the database (-d).
  Outcome run_lasting_daemon() {
    return run_kelppoll({"-d", "-c", conf, "-t", targets, "-p", pid_path, "-b"}, dir);
  }
  // A long-lived process standing for a running first instance.
  pid_t start_sleeper() {
    sleeper = fork();
    if (sleeper == 0) {
      pause();
      _exit(0);
    }
    return sleeper;
  }
  // The id in the PID file once the daemon has written it, or 0.
  pid_t wait_for_pid_file(pid_t other_than) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = slurp(pid_path);
      if (!text.empty() && text.back() == '\n' && atoi(text.c_str()) != other_than) {
        return atoi(text.c_str());
      }
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  // The daemon's first child and grandchild, reparented to this process: waits
  // for both to end, the grandchild up to `grace` once the first child has
  // gone (a running daemon is then stopped: kStopped). Returns the pid and
  // status of each, in the order they ended.
  std::vector<std::pair<pid_t, int>> reap_orphans(std::chrono::milliseconds grace) {
    std::vector<std::pair<pid_t, int>> out;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (out.size() < 2 && std::chrono::steady_clock::now() < until) {
      int status;
      const pid_t gone = waitpid(-1, &status, WNOHANG);
      if (gone > 0 && gone != sleeper) {
        out.push_back({gone, WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status)});
        if (out.size() == 1) until = std::chrono::steady_clock::now() + grace;
        continue;
      }
      std::this_thread::sleep_for(10ms);
    }
    for (pid_t pid : own_children()) {
      if (pid != sleeper) out.push_back({pid, wait_or_stop(pid, 0ms)});
    }
    return out;
  }
  static int status_of(const std::vector<std::pair<pid_t, int>>& orphans, pid_t pid) {
    for (const auto& [p, status] : orphans) {
      if (p == pid) return status;
    }
    return -1;
  }
  void stop_sleeper() {
    if (sleeper > 0) {
      kill(sleeper, SIGKILL);
      waitpid(sleeper, nullptr, 0);
      sleeper = 0;
    }
  }

  std::string pid_path;
  pid_t sleeper = 0;
};

TEST_F(PollerDaemonTest, ParentReportsAndThePidFileHoldsTheGrandchild) {
  const Outcome r = run_daemon();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "KELP daemonised\n");
  EXPECT_EQ(r.err, "");
  const pid_t written = wait_for_pid_file(0);
  ASSERT_GT(written, 0);
  EXPECT_EQ(slurp(pid_path), std::to_string(written) + "\n");
  const auto orphans = reap_orphans(0ms);  // stop the daemon if it keeps running
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_NE(status_of(orphans, written), -1) << "the grandchild wrote its id";
  for (const auto& [pid, status] : orphans) {
    if (pid != written) {
      EXPECT_EQ(status, 0) << "the parent of the second fork";
    }
  }
}

// A running kelppoll named in the PID file stops the second start before it
// detaches: its message is seen and its parent ends with status 1.
TEST_F(PollerDaemonTest, SecondInstanceEndsWithStatusOne) {
  const Outcome first = run_lasting_daemon();
  ASSERT_EQ(first.status, 0) << first.err;
  const pid_t running = wait_for_pid_file(0);
  ASSERT_GT(running, 0);
  const Outcome second = run_lasting_daemon();
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "kelppoll is already running. Exiting.\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(kill(running, 0), 0) << "the first instance keeps running";
  EXPECT_EQ(slurp(pid_path), std::to_string(running) + "\n");
  const auto orphans = reap_orphans(0ms);
  EXPECT_EQ(status_of(orphans, running), kStopped) << "the first daemon ran until stopped";
}

// A live process that is no kelppoll (a planted "1", or any other program)
// is no other instance: the daemon starts and its parent says so.
TEST_F(PollerDaemonTest, LiveProcessOfAnotherProgramIsNoInstance) {
  const pid_t other = start_sleeper();
  for (const std::string& planted : {std::string("1"), std::to_string(other)}) {
    write_file(pid_path, planted + "\n");
    const Outcome r = run_lasting_daemon();
    EXPECT_EQ(r.status, 0) << planted << r.err;
    EXPECT_EQ(r.out, "KELP daemonised\n") << planted;
    const pid_t written = wait_for_pid_file(atoi(planted.c_str()));
    ASSERT_GT(written, 0) << planted;
    const auto orphans = reap_orphans(0ms);
    EXPECT_EQ(status_of(orphans, written), kStopped) << planted;
  }
  stop_sleeper();
}

TEST_F(PollerDaemonTest, MultipleInstancesSkipTheGuard) {
  const pid_t first = start_sleeper();
  write_file(pid_path, std::to_string(first) + "\n");
  const Outcome r = run_kelppoll({"-m", "-c", conf, "-t", targets, "-p", pid_path, "-b"}, dir);
  EXPECT_EQ(r.status, 0);
  const auto orphans = reap_orphans(1s);
  ASSERT_EQ(orphans.size(), 2u);
  for (const auto& orphan : orphans) {
    EXPECT_NE(orphan.second, 1) << "passed the guard (then the scheduler decides)";
  }
  EXPECT_EQ(slurp(pid_path), std::to_string(first) + "\n");  // neither read nor written
  stop_sleeper();
}

TEST_F(PollerDaemonTest, StalePidFileIsReplaced) {
  const pid_t gone = start_sleeper();
  stop_sleeper();
  write_file(pid_path, std::to_string(gone) + "\n");
  const Outcome r = run_daemon();
  EXPECT_EQ(r.status, 0);
  const pid_t written = wait_for_pid_file(gone);
  ASSERT_GT(written, 0);
  const auto orphans = reap_orphans(0ms);
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_NE(status_of(orphans, written), -1);
  for (const auto& orphan : orphans) EXPECT_NE(orphan.second, 1);
}

// Anything but a regular file at the PID-file path (a planted link or FIFO)
// stops the start with a message and status 1, before the detach: the guard
// can no longer be defeated into running without a PID file.
TEST_F(PollerDaemonTest, UnusablePidFilePathStopsTheStart) {
  const std::string victim = dir + "/victim";
  write_file(victim, "precious\n");
  struct Row {
    const char* what;
    int (*plant)(const std::string& victim, const std::string& path);
  };
  const Row rows[] = {
      {"symbolic link",
       [](const std::string& v, const std::string& p) { return symlink(v.c_str(), p.c_str()); }},
      {"FIFO", [](const std::string&, const std::string& p) { return mkfifo(p.c_str(), 0644); }},
      {"directory", [](const std::string&, const std::string& p) { return mkdir(p.c_str(), 0755); }},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(row.plant(victim, pid_path), 0) << row.what;
    const Outcome r = run_daemon();
    EXPECT_EQ(r.status, 1) << row.what;
    EXPECT_EQ(r.out, "") << row.what;
    EXPECT_EQ(r.err, "Unable to use PID file '" + pid_path +
                         "': not a regular file - exiting.\n")
        << row.what;
    const auto orphans = reap_orphans(5s);  // both end of themselves
    for (const auto& orphan : orphans) {
      EXPECT_NE(orphan.second, kStopped) << row.what << ": no daemon runs";
    }
    EXPECT_EQ(slurp(victim), "precious\n");
    if (remove(pid_path.c_str()) != 0) rmdir(pid_path.c_str());
  }
}

TEST_F(PollerEntryTest, WithoutDaemonModeNoPidFileIsTouched) {
  const std::string pid_path = dir + "/kelppoll.pid";
  const Outcome r =
      run_kelppoll({"-c", "kelp.conf", "-t", "targets", "-p", pid_path, "-d"}, dir, 2s);
  (void)r;  // the foreground run reaches the scheduler; it is stopped if it keeps running
  EXPECT_NE(access(pid_path.c_str(), F_OK), 0);
}

}  // namespace
