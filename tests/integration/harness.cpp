// Helpers of the integration tests: the private services, temp folders, running
// programs with a timeout, set-up SQL through the client library, SNMP values.
#include "tests/integration/harness.h"

#include <fcntl.h>
#include <mysql.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "common/config.h"
#include "common/db_session.h"
#include "common/text.h"

// Outcomes come back as return values or result structs, with most failures also explained on
// stderr. The process environment is the shared state: load_services and load_snmpsim copy
// settings from files into it, snmp_port and snmpsim_port read them back, and each child inherits
// them through harness_child_env, so loading has to come first. run_program is for programs that
// are fed and collected in one call, and the script, CGI and SNMP helpers are built on it.
// BackgroundRun goes through spawn_program instead, sends output to files and lets a test poll
// them while the program runs. SQL helpers open a new connection for each call, so no session
// state carries over from one to the next.
extern char** environ;

namespace {

std::string env_or_empty(const char* name) {
  const char* v = getenv(name);
  return v != nullptr ? v : "";
}


// Monotonic time in seconds, so setting the system clock during a test neither shortens nor
// stretches a deadline.
double harness_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Closes its descriptor on every return path. Code that closes fd early must set it to -1, because
// the number may be reused and a second close would then hit an unrelated file.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// The environment of the child: ours with `extra` added or replaced.
std::vector<std::string> harness_child_env(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    // Inherited entries that `extra` overrides are dropped here and appended below, so a name
    // never appears twice with the child free to pick either value.
    if (extra.count(name) == 0) out.push_back(kv);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

struct MysqlClose {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlPtr = std::unique_ptr<MYSQL, MysqlClose>;

// The user name doubles as the password. Port 0 and the null socket leave the way of connecting to
// the client library's defaults. The result is null on failure, so callers test it before use.
MysqlPtr harness_connect(const char* user = "snmp") {
  MysqlPtr conn(mysql_init(nullptr));
  if (!conn) return conn;
  if (mysql_real_connect(conn.get(), "localhost", user, user, "kelp", 0, nullptr, 0) ==
      nullptr) {
    // The message belongs to the handle, so it has to be printed before reset() closes it.
    fprintf(stderr, "harness: connect failed: %s\n", mysql_error(conn.get()));
    conn.reset();
  }
  return conn;
}

}  // namespace

std::string services_dir() { return env_or_empty("KELP_SERVICES_DIR"); }
std::string bin_dir() { return env_or_empty("KELP_BIN_DIR"); }
std::string source_dir() { return env_or_empty("KELP_SOURCE_DIR"); }

void use_test_database() {
  // Defaults go first, since they would otherwise overwrite the connection settings below.
  config_defaults(&config);
  copy_field(config.DB_Host, "localhost");
  copy_field(config.DB_User, "snmp");
  copy_field(config.DB_Pass, "snmp");
  config.verbosity = 0;
}

// Reads NAME=value lines and skips blank lines, lines starting with # and lines without an equals
// sign. The split is at the first equals sign, so A=b=c gives A the value b=c. Quotes are kept as
// they are, and a repeated name keeps its last value. `ok` tells only whether the file could be
// opened, which separates an unreadable file from an empty one.
std::map<std::string, std::string> read_env_file(const std::string& path, bool* ok) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  if (ok != nullptr) *ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// Returns the number of variables set, replacing values already in the environment, or -1 if the
// file can't be read. A file without variables gives 0, so callers test for a negative result.
int load_env_file(const std::string& path) {
  bool ok = false;
  const std::map<std::string, std::string> vars = read_env_file(path, &ok);
  if (!ok) {
    fprintf(stderr, "harness: cannot read %s (are the services started?)\n", path.c_str());
    return -1;
  }
  for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
  return static_cast<int>(vars.size());
}

int load_services() {
  std::string dir = services_dir();
  if (dir.empty()) {
    fprintf(stderr, "harness: KELP_SERVICES_DIR is not set\n");
    return -1;
  }
  setenv("MIBS", "", 1);
  int rc = load_env_file(dir + "/env") < 0 ? -1 : 0;
  // The second file is loaded even when the first failed, so one run reports both missing files.
  if (load_env_file(dir + "/snmpd.env") < 0) rc = -1;
  return rc;
}

int snmp_port() { return atoi(env_or_empty("KELP_SNMP_PORT").c_str()); }

TempDir::TempDir() {
  std::string base = env_or_empty("TMPDIR");
  if (base.empty()) base = "/tmp";
  std::string templ = base + "/kelp-itest.XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // copy. If it fails, path_ isn't assigned.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

int write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  out << content;
  // Closing flushes the buffer, so a write error such as a full disk shows in the stream state
  // tested next.
  out.close();
  return out ? 0 : -1;
}

// Writes beside the target and then renames over it. Both names are in the same directory, so a
// program reading `path` at that moment finds either the old content or the new, never a
// half-written file.
int replace_file(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".tmp";
  if (write_file(tmp, content) != 0) return -1;
  return rename(tmp.c_str(), path.c_str()) == 0 ? 0 : -1;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> problem_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("*** ", 0) == 0) out.push_back(line);
  }
  // Sorting lets tests compare the lines without depending on the order they were printed in;
  // duplicates stay.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> manual_options(const std::string& manual) {
  std::vector<std::string> out;
  for (size_t at = manual.find(".TP\n.B"); at != std::string::npos;
       at = manual.find(".TP\n.B", at + 1)) {
    // ".TP\n.BI \-c " or ".TP\n.B \-v": the option's letter after "\-".
    const size_t dash = manual.find("\\-", at);
    // at + 4 is the start of the .B line, just past ".TP" and its newline, so the find gives the
    // end of that line. A "\-" beyond it belongs to later text, and the entry is skipped. For ".BI
    // \-c " the letter two characters after the dash position is c, giving "-c".
    if (dash == std::string::npos || dash > manual.find('\n', at + 4)) continue;
    out.push_back("-" + manual.substr(dash + 2, 1));
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Feeds opt.input to the program, collects both outputs and waits for the end, all under one
// deadline. If a pipe or the fork fails, the untouched default result comes back. After a timeout,
// timed_out is set, and the kill normally shows as signaled too.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& opt) {
  RunResult r;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the child from holding spare pipe ends. With a copy of its own input's
  // write end it would never see end of file. dup2 clears the flag on descriptors 0 to 2, so those
  // survive the exec.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return r;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return r;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  std::vector<std::string> env = harness_child_env(opt.env);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = program;
  argv.push_back(prog.data());
  std::vector<std::string> args_copy = args;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A program that ends without reading all its input must not take the test
  // down with SIGPIPE; the child gets the default action back before exec.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
    // A fresh signal state: the test runner's mask must not reach the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Set before execvp, which looks up the program through PATH in environ, so a PATH given in
    // opt.env also decides which program is found.
    environ = envp.data();
    execvp(argv[0], argv.data());
    fprintf(stderr, "harness: exec %s: %s\n", argv[0], strerror(errno));
    // 127 is also the shell's code for a command it can't find. Callers see a normal exit with
    // that code and the reason in the captured stderr.
    _exit(127);
  }
  // The parent must drop the child's ends: while it held a write end of the output pipes, reading
  // them would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  FdCloser in{in_pipe[1]}, out{out_pipe[0]}, err{err_pipe[0]};
  // Tested only after the closers own the pipe ends, so a failed fork leaks no descriptors.
  if (pid < 0) return r;

  // A blocking write of a large input could stall once the pipe is full, while the child itself is
  // stuck on a full output pipe that nobody reads. Non-blocking writes let the loop serve both
  // directions.
  fcntl(in.fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // With nothing to send, closing at once gives the child end of file instead of an endless wait
  // on stdin.
  if (opt.input.empty()) {
    close(in.fd);
    in.fd = -1;
  }
  double deadline = harness_now() + opt.timeout_seconds;
  char buf[4096];
  while (out.fd >= 0 || err.fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out.fd >= 0) fds[n++] = {out.fd, POLLIN, 0};
    if (err.fd >= 0) fds[n++] = {err.fd, POLLIN, 0};
    if (in.fd >= 0) fds[n++] = {in.fd, POLLOUT, 0};
    double left = deadline - harness_now();
    if (left <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    // The added millisecond rounds up: with 0.0004 s left the cast gives 0, and poll would return
    // at once and spin until the deadline.
    int rc = poll(fds, n, static_cast<int>(left * 1000) + 1);
    if (rc < 0 && errno != EINTR) break;
    for (int i = 0; i < n && rc > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fd) {
        ssize_t w = write(in.fd, opt.input.data() + written, opt.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A real write error, such as EPIPE from a child that stopped reading, counts as all input
        // sent, so the pipe is closed below and the output is still collected.
        if (w < 0 && errno != EAGAIN) written = opt.input.size();
        if (written >= opt.input.size()) {
          close(in.fd);
          in.fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out.fd ? r.out : r.err;
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        int& fd = fds[i].fd == out.fd ? out.fd : err.fd;
        close(fd);
        fd = -1;
      }
    }
  }
  // Both output pipes closed (or the timeout struck); wait for the child. A
  // daemon child may have handed its pipes to a grandchild; the timeout still holds.
  int status = 0;
  while (true) {
    // After a timeout SIGKILL has already been sent, so a blocking wait is fine. Otherwise the
    // child is polled every 10 ms, because it can close its outputs and keep running, and the
    // deadline must still apply.
    pid_t w = waitpid(pid, &status, r.timed_out ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return r;
    if (w == 0) {
      if (harness_now() >= deadline) {
        kill(pid, SIGKILL);
        r.timed_out = true;
      } else {
        usleep(10000);
      }
    }
  }
  if (WIFEXITED(status)) {
    r.exited = true;
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signaled = true;
    r.term_signal = WTERMSIG(status);
  }
  return r;
}

// Runs a single statement, as the connection is opened without the multi-statement flag;
// fresh_table therefore calls it twice. Any rows are fetched and dropped.
int run_sql(const std::string& sql) {
  MysqlPtr conn = harness_connect();
  if (!conn) return -1;
  if (mysql_real_query(conn.get(), sql.data(), sql.size()) != 0) {
    fprintf(stderr, "harness: %s: %s\n", sql.c_str(), mysql_error(conn.get()));
    return -1;
  }
  MysqlResultPtr res(mysql_store_result(conn.get()));
  return 0;
}

// The name is pasted between backticks and must not contain one itself. Existing rows are lost
// with the old table.
int fresh_table(const std::string& table) {
  if (run_sql("DROP TABLE IF EXISTS `" + table + "`") != 0) return -1;
  return run_sql("CREATE TABLE `" + table +
                 "` (`id` INT NOT NULL, `dtime` DATETIME NOT NULL, "
                 "`counter` BIGINT UNSIGNED NOT NULL)");
}

// Counters stay text because BIGINT UNSIGNED reaches 18446744073709551615, beyond a signed 64-bit
// integer. Rows with equal times are ordered by counter to keep the result stable. A failed query
// gives an empty list, just like an id without rows.
std::vector<std::string> stored_counters(const std::string& table, int id) {
  std::vector<std::string> out;
  for (const auto& row : query_rows("SELECT `counter` FROM `" + table + "` WHERE `id`=" +
                                    std::to_string(id) + " ORDER BY `dtime`, `counter`")) {
    out.push_back(row.at(0));
  }
  return out;
}

std::vector<std::vector<std::string>> query_rows(const std::string& sql, bool* ok) {
  return query_rows_as("snmp", sql, ok);
}

std::vector<std::vector<std::string>> query_rows_as(const std::string& user,
                                                    const std::string& sql, bool* ok) {
  std::vector<std::vector<std::string>> rows;
  if (ok != nullptr) *ok = false;
  MysqlPtr conn = harness_connect(user.c_str());
  if (!conn) return rows;
  if (mysql_real_query(conn.get(), sql.data(), sql.size()) != 0) {
    fprintf(stderr, "harness: %s: %s\n", sql.c_str(), mysql_error(conn.get()));
    return rows;
  }
  MysqlResultPtr res(mysql_store_result(conn.get()));
  if (!res) {
    // A null result means either a statement that returns no rows, such as INSERT, or a failed
    // fetch. A field count of 0 identifies the first case, which is a success with no rows.
    if (ok != nullptr) *ok = mysql_field_count(conn.get()) == 0;
    return rows;
  }
  unsigned ncols = mysql_num_fields(res.get());
  while (MYSQL_ROW row = mysql_fetch_row(res.get())) {
    // The lengths hold only for the row just fetched, so they are read again each time. They keep
    // values with embedded zero bytes whole.
    unsigned long* len = mysql_fetch_lengths(res.get());
    std::vector<std::string> cols;
    for (unsigned i = 0; i < ncols; ++i) {
      // SQL NULL becomes the text NULL, so a test can't tell it from a column holding that word.
      cols.push_back(row[i] != nullptr ? std::string(row[i], len[i]) : "NULL");
    }
    rows.push_back(std::move(cols));
  }
  if (ok != nullptr) *ok = true;
  return rows;
}

int set_snmp_value(const std::string& oid, const std::string& type, const std::string& value) {
  RunResult r = run_program("bash", {source_dir() + "/scripts/testsnmpd", "set", services_dir(),
                                     oid, type, value});
  if (!r.exited || r.exit_code != 0) {
    fprintf(stderr, "harness: testsnmpd set failed: %s\n", r.err.c_str());
    return -1;
  }
  return 0;
}

int snmp_client_home(const std::string& home) {
  std::error_code ec;
  std::filesystem::create_directories(home + "/.snmp", ec);
  std::filesystem::create_directories(home + "/persist", ec);
  if (ec) return -1;
  // With one second and no retries, a request to a silent agent fails quickly instead of slowing
  // the test.
  return write_file(home + "/.snmp/snmp.conf", "timeout 1\nretries 0\n");
}

int snmp_client_home(const std::string& home, int timeout_seconds, int retries) {
  // The shorter overload creates the directories and a default snmp.conf, which the next write
  // replaces entirely.
  if (snmp_client_home(home) != 0) return -1;
  return write_file(home + "/.snmp/snmp.conf", "timeout " + std::to_string(timeout_seconds) +
                                                   "\nretries " + std::to_string(retries) + "\n");
}

// Sends one request and ignores the result, so an agent that doesn't answer goes unnoticed here.
void warm_agent(int port, const std::map<std::string, std::string>& env) {
  RunOptions opt;
  opt.env = env;
  run_program("snmpget",
              {"-v2c", "-cpublic", "-t", "5", "127.0.0.1:" + std::to_string(port), kOidGauge32},
              opt);
}

RunResult run_cgi(const std::string& cwd, const std::map<std::string, std::string>& env,
                  const std::string& body, double timeout_seconds) {
  RunOptions opt;
  opt.cwd = cwd;
  opt.env = env;
  // Set after copying the caller's map, so it wins over a SERVER_NAME given there. The other CGI
  // variables, such as CONTENT_LENGTH for a body, have to come from the caller or the inherited
  // environment.
  opt.env["SERVER_NAME"] = "127.0.0.1";
  opt.input = body;
  opt.timeout_seconds = timeout_seconds;
  return run_program(bin_dir() + "/kelpplot", {}, opt);
}

// Use with the same `home` that snmp_client_home prepared: HOME leads the SNMP tools to its
// .snmp/snmp.conf, and the persistent directory is the one created there.
std::map<std::string, std::string> snmp_client_env(const std::string& home) {
  return {{"HOME", home}, {"MIBS", ""}, {"SNMP_PERSISTENT_DIR", home + "/persist"}};
}

std::string snmpsim_dir() { return env_or_empty("KELP_SNMPSIM_DIR"); }

int load_snmpsim() {
  const std::string dir = snmpsim_dir();
  if (dir.empty()) {
    fprintf(stderr, "harness: KELP_SNMPSIM_DIR is not set\n");
    return -1;
  }
  return load_env_file(dir + "/snmpsim.env") < 0 ? -1 : 0;
}

// The device name goes into the variable name unchanged, case included: sw1 reads
// KELP_SNMPSIM_sw1_PORT.
int snmpsim_port(const std::string& device) {
  return atoi(env_or_empty(("KELP_SNMPSIM_" + device + "_PORT").c_str()).c_str());
}

// A zombie counts as gone: it still answers signal 0 until its parent reaps it, but no longer
// runs.
bool process_gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the command name, which is in parentheses and may contain some
  // itself. Searching from the end finds the real closing one: in "12 (a) b) Z 1" the letter two
  // places after the last parenthesis is Z.
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren + 2, 1, "Z") == 0;
}

bool PrivateService::run(const char* command) const {
  RunOptions opt;
  opt.timeout_seconds = seconds_;
  const RunResult r =
      run_program("bash", {source_dir() + "/scripts/" + script_, command, dir_}, opt);
  // A script killed at the timeout didn't exit normally, so it counts as a failure too.
  if (r.exited && r.exit_code == 0) return true;
  fprintf(stderr, "harness: %s %s %s failed: %s", script_.c_str(), command, dir_.c_str(),
          r.err.c_str());
  return false;
}

BackgroundRun::BackgroundRun(const std::string& dir, std::map<std::string, std::string> env)
    : out_path_(dir + "/background.out"), err_path_(dir + "/background.err"), env_(std::move(env)) {}

BackgroundRun::BackgroundRun(std::string out_path, std::string err_path,
                             std::map<std::string, std::string> env)
    : out_path_(std::move(out_path)), err_path_(std::move(err_path)), env_(std::move(env)) {}

BackgroundRun::~BackgroundRun() {
  // Only a child still running: one the test already reaped is left alone.
  if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Starts a program without waiting; the caller has to reap the returned pid, which is negative if
// fork fails. An exec failure can't be seen here, only later as exit code 127.
pid_t spawn_program(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env, const std::string& out,
                    const std::string& err) {
  std::vector<std::string> env_copy = harness_child_env(env);
  std::vector<std::string> argv_copy = argv;
  std::vector<char*> envp;
  std::vector<char*> args;
  for (std::string& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // When both paths are equal the descriptor is shared. Append mode puts each write at the end
    // of the file, so the two streams don't overwrite each other.
    const int err_fd = err == out ? out_fd : open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    dup2(in, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Returns the first marker in list order, not the earliest in the output, or an empty string if
// none occurs.
std::string sanitizer_report(const std::string& output) {
  for (const char* report : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
                             "ERROR: LeakSanitizer", "runtime error:"}) {
    if (output.find(report) != std::string::npos) return report;
  }
  return "";
}

bool BackgroundRun::start(const std::string& program, const std::vector<std::string>& args) {
  // Both files are emptied because spawn_program only appends; text left from an earlier run would
  // otherwise satisfy wait_for.
  if (write_file(out_path_, "") != 0 || write_file(err_path_, "") != 0) return false;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn_program(argv, env_, out_path_, err_path_);
  // True means only that the fork worked. The new pid replaces the stored one, so end an earlier
  // run with stop or wait_end before starting again.
  return pid_ > 0;
}

std::string BackgroundRun::out() const { return read_file(out_path_); }
std::string BackgroundRun::err() const { return read_file(err_path_); }

// Rereads the whole standard output file on each poll, so matches printed before the call count
// too. To wait for a further occurrence, pass the total expected so far.
bool BackgroundRun::wait_for(const std::string& text, size_t count,
                             std::chrono::milliseconds timeout) const {
  return wait_until(
      [&] {
        const std::string now = out();
        size_t seen = 0;
        for (size_t at = now.find(text); at != std::string::npos; at = now.find(text, at + 1)) seen++;
        return seen >= count;
      },
      timeout);
}

void BackgroundRun::signal(int sig) const {
  if (pid_ <= 0) return;
  kill(pid_, sig);
  // Gives the program 200 ms to react. Nothing confirms that it did, so tests should still wait
  // for a visible effect.
  usleep(200000);
}

// Returns the exit code, or -1 if there is no child, it died from a signal, or it had to be killed
// at the timeout.
int BackgroundRun::wait_end(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The child has been reaped and its pid may be reused, so forgetting it keeps later calls and
  // the destructor from signalling a stranger.
  pid_ = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int BackgroundRun::stop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  // The program must handle SIGTERM and exit by itself for its code to be returned; dying from the
  // signal gives -1.
  kill(pid_, SIGTERM);
  return wait_end(timeout);
}

// The condition is tested before the clock, so even a zero limit checks once, and the last check
// comes after the limit has passed. With 120 ms and instant checks, the tests fall at about 0, 50,
// 100 and 150 ms.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

BadAgent::BadAgent(std::string dir) : dir_(std::move(dir)) {
  RunOptions opt;
  opt.timeout_seconds = 60;
  const RunResult started =
      run_program("bash", {source_dir() + "/scripts/testbadagent", "start", dir_}, opt);
  if (!started.exited || started.exit_code != 0) {
    fprintf(stderr, "testbadagent start failed: %s\n", started.err.c_str());
    return;
  }
  const std::string env = read_file(dir_ + "/badagent.env");
  const size_t at = env.find('=');
  // atoi stops at the first non-digit, so only the number right after the first equals sign in the
  // file is taken.
  if (at != std::string::npos) port_ = atoi(env.c_str() + at + 1);
}

BadAgent::~BadAgent() {
  // Runs even if the start failed, so the script's stop command must cope with an agent that never
  // came up.
  run_program("bash", {source_dir() + "/scripts/testbadagent", "stop", dir_});
}

// Each call replaces the whole mode file, one entry per line. The rename keeps a reader from
// seeing only part of the new lines.
int BadAgent::mode(const std::vector<std::string>& lines) const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string path = dir_ + "/badagent.mode";
  if (write_file(path + ".tmp", text) != 0) return -1;
  return rename((path + ".tmp").c_str(), path.c_str()) == 0 ? 0 : -1;
}
