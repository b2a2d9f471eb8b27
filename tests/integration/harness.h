// Helpers of the integration tests: the private services started by the
// services_start fixture, temp folders, running programs, set-up SQL, SNMP values.
//
// The services (scripts/testdb, scripts/testsnmpd) run in $KELP_SERVICES_DIR:
//   MariaDB  database `kelp`, account snmp / snmp on 'localhost' (socket) and
//            '127.0.0.1' (TCP); after load_services() a client connecting to
//            "localhost" or "127.0.0.1" with port 0 and no socket reaches it.
//   snmpd    udp:127.0.0.1:snmp_port() and udp6:[::1] on the same port ("[::1]:PORT"),
//            community "public", v1 and v2c, serving:
//     the host's interface counters: ifInOctets.1 .1.3.6.1.2.1.2.2.1.10.1 (Counter32),
//       ifHCInOctets.1 .1.3.6.1.2.1.31.1.1.1.6.1 (Counter64), ifSpeed.1
//       .1.3.6.1.2.1.2.2.1.5.1 (Gauge32), interface 1 being the loopback;
//     controlled values (set_snmp_value changes them; seen at the next GET):
//       kOidCounter32  .1.3.6.1.4.1.99999.1.0  Counter32  starts at 100
//       kOidCounter64  .1.3.6.1.4.1.99999.2.0  Counter64  starts at 1000 (v1: noSuchName)
//       kOidGauge32    .1.3.6.1.4.1.99999.3.0  Gauge32    starts at 50
//       kOidInteger    .1.3.6.1.4.1.99999.4.0  INTEGER    starts at 7
//       kOidTimeTicks  .1.3.6.1.4.1.99999.5.0  Timeticks  starts at 12345
//       kOidString     .1.3.6.1.4.1.99999.6.0  STRING     "not a number"
//       .1.3.6.1.4.1.99999.7.0 and beyond: noSuchInstance (v2c) / noSuchName (v1)
//       until set_snmp_value adds them: any OID under .1.3.6.1.4.1.99999 can be
//       added. The agent is shared by all tests, which run in parallel: a test
//       that changes values should use OIDs of its own (e.g. .1.3.6.1.4.1.99999.<n>.k.0).
//     kOidNoResponse .1.3.6.1.4.1.99998.1.0: the agent never answers in time
//       (proxied to a silent port with 60 s): the client times out, STAT_TIMEOUT.
//       With the library defaults that takes 6 s (1 s, 5 retries); with
//       snmp_client_home() 1 s.
//     kOidGenErr     .1.3.6.1.4.1.99998.2.0: answered after 0.2 s with error
//       status genErr (v2c) or noSuchName (v1), i.e. STAT_SUCCESS with an error.
//   Another no-response peer: host 127.0.0.2 on snmp_port() (nothing listens there).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

constexpr const char* kOidCounter32 = ".1.3.6.1.4.1.99999.1.0";
constexpr const char* kOidCounter64 = ".1.3.6.1.4.1.99999.2.0";
constexpr const char* kOidGauge32 = ".1.3.6.1.4.1.99999.3.0";
constexpr const char* kOidInteger = ".1.3.6.1.4.1.99999.4.0";
constexpr const char* kOidTimeTicks = ".1.3.6.1.4.1.99999.5.0";
constexpr const char* kOidString = ".1.3.6.1.4.1.99999.6.0";
constexpr const char* kOidNoResponse = ".1.3.6.1.4.1.99998.1.0";
constexpr const char* kOidGenErr = ".1.3.6.1.4.1.99998.2.0";
constexpr const char* kOidIfInOctets1 = ".1.3.6.1.2.1.2.2.1.10.1";
constexpr const char* kOidIfHCInOctets1 = ".1.3.6.1.2.1.31.1.1.1.6.1";

// $KELP_SERVICES_DIR, $KELP_BIN_DIR ("<build>/bin", holding kelppoll and kelpplot)
// and $KELP_SOURCE_DIR; "" when unset.
std::string services_dir();
std::string bin_dir();
std::string source_dir();

// The NAME=VALUE lines of `path` (a services' env file; # starts a comment
// line). *ok (when given) says whether it could be read.
std::map<std::string, std::string> read_env_file(const std::string& path, bool* ok = nullptr);

// setenv()s every NAME=VALUE line of `path`. Returns how many, or -1 when it
// cannot be read (with a line on stderr).
int load_env_file(const std::string& path);

// Reads services_dir()/env and services_dir()/snmpd.env and setenv()s every
// NAME=VALUE line (MYSQL_UNIX_PORT, MYSQL_TCP_PORT, KELP_SNMP_PORT), also
// MIBS="" so the SNMP library loads no MIB files. Call it in SetUp, before the
// first MySQL call of the process: the client library reads the variables once.
// Returns 0 when both files were read, -1 otherwise (with a line on stderr).
int load_services();

// Sets the process-wide Config to the defaults with the test database's
// account: DB_Host "localhost", DB_User and DB_Pass "snmp", verbosity 0.
void use_test_database();

// The test agent's UDP port (KELP_SNMP_PORT), 0 when unknown.
int snmp_port();

// A fresh, empty directory under $TMPDIR (or /tmp), removed with everything in
// it when the object goes. path() is "" when it could not be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Creates or truncates `path` with `content`. Returns 0 when written, -1 otherwise.
int write_file(const std::string& path, const std::string& content);

// The whole content of `path` ("" when it cannot be read).
std::string read_file(const std::string& path);

// How many times `what` stands in `text` (overlapping places counted).
size_t count_of(const std::string& text, const std::string& what);

// Creates or replaces `path` with `content` through `path`.tmp renamed over
// it, so a program reading it at any moment reads the old content or the new
// one whole. Returns 0 when written, -1 otherwise.
int replace_file(const std::string& path, const std::string& content);

// The options a manual page lists, in order: "-c" for each entry ".TP\n.B \-c"
// or ".TP\n.BI \-c ..." of `manual` (the text of a page of man/).
std::vector<std::string> manual_options(const std::string& manual);

// Whether process `pid` has ended: gone, or a zombie that nobody reaped yet.
bool process_gone(pid_t pid);

// The lines of a program's output `text` that start with "*** " (its
// problem reports), sorted.
std::vector<std::string> problem_lines(const std::string& text);

// Tests `done` every 50 ms until it holds or `limit` passes; returns its last value.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// How a program ended.
struct RunResult {
  bool exited = false;     // ended by exit(): exit_code is valid
  int exit_code = -1;      // 0..255
  bool signaled = false;   // ended by a signal: term_signal is valid
  int term_signal = 0;
  bool timed_out = false;  // killed with SIGKILL after the timeout
  std::string out;         // standard output
  std::string err;         // standard error
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to (or replacing in) the environment
  std::string input;                       // standard input ("" = empty input)
  std::string cwd;                         // working directory ("" = the current one)
  double timeout_seconds = 30;
};

// Runs `program` (a path, or a name looked up in PATH) with `args`; waits until
// it ends or the timeout passes (then SIGKILL). Standard input is `opt.input`.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& opt = {});

// Runs `sql` (one statement) against database `kelp` as snmp/snmp on
// "localhost" over its own connection. Returns 0 when it ran, -1 after a
// message on stderr. Rows of a result are discarded.
int run_sql(const std::string& sql);

// Drops `table` in `kelp` when it is there and creates it empty with the
// columns of a poller's table: `id` INT, `dtime` DATETIME, `counter` BIGINT
// UNSIGNED. Returns 0 when done, -1 after a message on stderr.
int fresh_table(const std::string& table);

// The `counter` column of the rows of `id` in `table`, ordered by `dtime`
// and `counter`.
std::vector<std::string> stored_counters(const std::string& table, int id);

// Runs a query and returns its rows, each column as a string ("NULL" for NULL).
// *ok (when given) says whether it ran.
std::vector<std::vector<std::string>> query_rows(const std::string& sql, bool* ok = nullptr);

// query_rows as another account of sql/schema.sql whose password is its name
// (kelpconsolidate, kelpweb), with database `kelp` as the default.
std::vector<std::vector<std::string>> query_rows_as(const std::string& user,
                                                    const std::string& sql, bool* ok = nullptr);

// Sets (or adds) one controlled value of the test agent, safe against other
// tests setting values at the same time, e.g.
// set_snmp_value(kOidCounter32, "counter", "4294967295"). TYPE is a pass_persist
// type: counter, counter64, gauge, integer, timeticks, string. Returns 0 when done.
int set_snmp_value(const std::string& oid, const std::string& type, const std::string& value);

// Makes `home`/.snmp/snmp.conf with "timeout 1" and "retries 0"; a program run
// with HOME=`home` (and snmp_client_env()) gives up on a silent agent after 1 s
// instead of 6 s. Returns 0 when written.
int snmp_client_home(const std::string& home);

// snmp_client_home with "timeout `timeout_seconds`" and "retries `retries`".
int snmp_client_home(const std::string& home, int timeout_seconds, int retries);

// Environment for a program that talks SNMP: HOME=`home`, MIBS="",
// SNMP_PERSISTENT_DIR=`home`/persist (keeps the library off /var/lib/snmp).
std::map<std::string, std::string> snmp_client_env(const std::string& home);

// One GET of the test agent's gauge on 127.0.0.1:`port` with a 5 s timeout
// and the environment `env` (see snmp_client_env): its first answer from the
// value helper may be slow, so a test takes it before a poller with a 1 s
// timeout does.
void warm_agent(int port, const std::map<std::string, std::string>& env);

// Runs $KELP_BIN_DIR/kelpplot as a CGI program in `cwd` (where its kelp.conf
// is): the request's variables `env` with SERVER_NAME 127.0.0.1, `body` on
// standard input, killed after `timeout_seconds`.
RunResult run_cgi(const std::string& cwd, const std::map<std::string, std::string>& env,
                  const std::string& body, double timeout_seconds);

// $KELP_SNMPSIM_DIR: where the fixture kelp_snmpsim runs scripts/testsnmpsim,
// the agent simulator serving recordings of real devices on 127.0.0.1 (see
// scripts/testsnmpsim and scripts/snmpsim-recordings for what each serves).
std::string snmpsim_dir();

// Reads snmpsim_dir()/snmpsim.env and setenv()s its KELP_SNMPSIM_<DEVICE>_PORT
// lines. Returns 0 when read, -1 otherwise (with a line on stderr).
int load_snmpsim();

// The UDP port of a recorded device ("SWITCH", "LINUX", "WINXP", "ODD",
// "NOIFTABLE"); 0 when unknown.
int snmpsim_port(const std::string& device);

// Starts `argv`[0] (a path, or a name looked up in PATH) with `argv`, this
// process's environment with `env` added or replacing, standard input from
// /dev/null, standard output appended to `out` and standard error to `err`
// (the same path for one log; created when missing) and no signal blocked.
// Returns the pid, or -1.
pid_t spawn_program(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env, const std::string& out,
                    const std::string& err);

// The first report of a sanitizer runtime (ThreadSanitizer, AddressSanitizer,
// LeakSanitizer, UndefinedBehaviorSanitizer) in a program's output, or "".
std::string sanitizer_report(const std::string& output);

// A misbehaving agent of the test's own (scripts/testbadagent), living in
// `dir`, on udp:127.0.0.1:port(), community "public", v1 and v2c; stopped (by
// its pid) when the object goes. It serves sysDescr.0, sysUpTime.0, sysName.0
// and eight interfaces: ifTable (ifInOctets .1.3.6.1.2.1.2.2.1.10.n, Counter32)
// and, in v2c, ifXTable (ifHCInOctets .1.3.6.1.2.1.31.1.1.1.6.n, Counter64);
// the octet counters of interface n hold rate*n*t, t the counter time.
// mode() chooses its behaviour, one setting a line, effective at the next
// datagram (scripts/testbadagent lists them all), e.g.
//   {"order reverse"}, {"order shuffle"}   varbinds of an answer reordered
//   {"rename 4"}      instance n answered naming n+4, with that object's value
//   {"missing 2"}     instance 2 left out of the answers
//   {"drop 2"}        every other datagram dropped ({"drop 1"}: a dead agent)
//   {"delay 1.3"}     answers 1.3 s late
//   {"clock 5"}       counter time fixed at 5 s ({"rate R"}: R*n per second, 1000 by default)
//   {"uptime 50000"}  sysUpTime.0 50000 s when the line first appeared, running on
//   {"restart"}       restarted when the line first appeared: uptime and counters from 0
//   {"discontinuity 300 1"}   ifCounterDiscontinuityTime.1 is 300 ticks (no instance: all)
//   {"walk-loop K"}, {"walk-break N noSuchInstance|genErr|outside"}   broken walks
class BadAgent {
 public:
  // Starts it; port() is 0 when it did not start (with a line on stderr).
  explicit BadAgent(std::string dir);
  ~BadAgent();
  BadAgent(const BadAgent&) = delete;
  BadAgent& operator=(const BadAgent&) = delete;
  int port() const { return port_; }
  // Replaces its mode by `lines` (atomically). Returns 0 when done.
  int mode(const std::vector<std::string>& lines) const;

 private:
  std::string dir_;
  int port_ = 0;
};

// A service of the test's own: scripts/`script` ("testdb", "testsnmpd")
// started in `dir` and stopped (by its pid) when the object goes, each step
// bounded by `seconds`.
class PrivateService {
 public:
  PrivateService(std::string script, std::string dir, double seconds)
      : script_(std::move(script)), dir_(std::move(dir)), seconds_(seconds) {}
  ~PrivateService() { stop(); }
  PrivateService(const PrivateService&) = delete;
  PrivateService& operator=(const PrivateService&) = delete;
  // Returns true when it runs; otherwise the script's errors go to stderr.
  bool start() const { return run("start"); }
  bool stop() const { return run("stop"); }
  const std::string& dir() const { return dir_; }

 private:
  bool run(const char* command) const;
  std::string script_, dir_;
  double seconds_;
};

// A program running in the background, its standard output and error going
// to files in `dir`; killed (SIGKILL) when the object goes.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& dir, std::map<std::string, std::string> env);
  // Standard output to `out_path` and standard error to `err_path` (the same
  // path for one log).
  BackgroundRun(std::string out_path, std::string err_path,
                std::map<std::string, std::string> env);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  // Starts `program` with `args`. Returns false when it could not be started.
  bool start(const std::string& program, const std::vector<std::string>& args);
  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  // Waits until standard output holds `text` `count` times; false after `timeout`.
  bool wait_for(const std::string& text, size_t count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Sends `sig` and gives the program 200 ms to take it: a second signal of
  // the same kind sent while the first is still pending would merge with it.
  void signal(int sig) const;
  // Waits for the end; returns the exit code, or -1 when it had to be killed
  // (SIGKILL) after `timeout`.
  int wait_end(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Sends SIGTERM, then wait_end.
  int stop(std::chrono::milliseconds timeout = std::chrono::seconds(15));

 private:
  std::string out_path_, err_path_;
  std::map<std::string, std::string> env_;
  pid_t pid_ = -1;
};
