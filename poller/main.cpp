// kelppoll start-up: command line, root and identity change, signal mask,
// configuration, the first target-list load, daemon mode, then the scheduler.
#include <fcntl.h>
#include <getopt.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/diag.h"
#include "common/version.h"
#include "poller/pid_file.h"
#include "poller/poller_state.h"
#include "poller/scheduler.h"
#include "poller/signal_thread.h"
#include "poller/state_store.h"
#include "poller/target_list.h"

namespace {

// "+": stop at the first argument that is not an option, also with glibc.
constexpr const char* kOptions = "+c:dhmp:t:u:g:r:vzb";

// Values that live only during start-up.
struct StartupArgs {
  const char* config_path = nullptr;
  const char* root_dir = nullptr;
  const char* user = nullptr;
  const char* group = nullptr;
};

}  // namespace

[[noreturn]] static void usage(const char* prog) {
  printf("kelppoll - KELP v%s\n", KELP_VERSION);
  printf("Usage: %s [-dmz] [-vvv] [-c <file>] -t <file>\n", prog);
  printf("\nOptions:\n");
  printf("  -c <file>   Specify configuration file\n");
  printf("  -d          Disable database inserts\n");
  printf("  -p <file>   Specify pid file (defaults to /tmp/kelppoll.pid)\n");
  printf("  -t <file>   Specify target file\n");
  printf("  -v          Increase verbosity\n");
  printf("  -m          Allow multiple instances\n");
  printf("  -z          Database zero delta inserts\n");
  printf("  -h          Help\n");
  fflush(stdout);
  exit(-1);
}

[[noreturn]] static void startup_fail(const char* message) {
  fputs(message, stderr);
  fflush(stderr);
  exit(1);
}

static void parse_options(int argc, char** argv, StartupArgs* args) {
  int ch;
  while ((ch = getopt(argc, argv, kOptions)) != -1) {
    switch (ch) {
      case 'c':
        args->config_path = optarg;
        break;
      case 'd':
        config.db_inserts_disabled = 1;
        break;
      case 'h':
        usage(argv[0]);
      case 'm':
        config.multiple_instances++;
        break;
      case 'p':
        pid_file = optarg;
        break;
      case 't':
        target_file = optarg;
        break;
      case 'u':
        args->user = optarg;
        break;
      case 'g':
        args->group = optarg;
        break;
      case 'r':
        args->root_dir = optarg;
        break;
      case 'v':
        config.verbosity++;
        break;
      case 'z':
        config.zero_delta_inserts = 1;
        break;
      case 'b':
        daemon_mode = 1;
        break;
      default:
        break;  // getopt has reported it; start-up goes on
    }
  }
}

// Relative paths resolve from "/" after a root or identity change and in the daemon.
static void change_to_root_dir() {
  if (chdir("/") != 0) startup_fail("Unable to change directory to / - exiting.\n");
}

static void change_root(const char* dir) {
  // Without the change of directory the old one would stay reachable.
  if (chroot(dir) != 0 || chdir("/") != 0) startup_fail("Unable to chroot - exiting.\n");
  console(1, "KELP is now running under chroot path: %s\n", dir);
}

// The identity a -u / -g change leads to, looked up before anything changes.
struct Identity {
  bool set_group = false;
  gid_t gid = 0;
  bool set_user = false;
  uid_t uid = 0;
  std::string user_name;
};

static Identity lookup_identity(const char* user, const char* group) {
  Identity id;
  id.gid = getgid();  // the group stays when only -u is given
  if (group != nullptr) {
    const struct group* gr = getgrnam(group);
    if (gr == nullptr) startup_fail("Unable to lookup group name - exiting.\n");
    id.set_group = true;
    id.gid = gr->gr_gid;
  }
  if (user != nullptr) {
    const struct passwd* pw = getpwnam(user);
    if (pw == nullptr) startup_fail("Unable to lookup user name - exiting.\n");
    id.set_user = true;
    id.uid = pw->pw_uid;
    id.user_name = pw->pw_name;
  }
  return id;
}

// The supplementary groups, while the process may still set them: those of
// the named user with the group, or only the group. Nothing of root's
// groups survives.
static void change_groups(const Identity& id) {
  const int rc = id.set_user ? initgroups(id.user_name.c_str(), id.gid) : setgroups(1, &id.gid);
  if (rc != 0) startup_fail("Unable to set group - exiting.\n");
}

static void change_group(const Identity& id) {
  if (setgid(id.gid) != 0 || getgid() != id.gid) {
    startup_fail("Unable to set new group - exiting.\n");
  }
}

static void change_user(const Identity& id) {
  if (setuid(id.uid) != 0 || getuid() != id.uid)
    startup_fail("Unable to set new user - exiting.\n");
  if (id.uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    startup_fail("Was able to regain root privileges after dropping them - exiting.\n");
  }
}

static void change_identity(const char* user, const char* group) {
  const gid_t current = getgid();
  // Fails first without the right to change groups, as it always has.
  if (setgroups(1, &current) != 0) startup_fail("Unable to set group - exiting.\n");
  const Identity id = lookup_identity(user, group);
  change_groups(id);
  if (id.set_group) change_group(id);
  if (id.set_user) change_user(id);
  change_to_root_dir();
  console(1, "KELP is now running under uid:gid of %d:%d\n", static_cast<int>(getuid()),
          static_cast<int>(getgid()));
}

// Blocks the six signals the signal thread takes, in *signals.
static void block_signals(sigset_t* signals) {
  sigemptyset(signals);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
    sigaddset(signals, sig);
  }
  if (pthread_sigmask(SIG_BLOCK, signals, nullptr) != 0) {
    puts("pthread_sigmask error");
  }
}

static void load_targets() {
  const int32_t target_count = read_target_list(target_file.c_str(), &target_hash);
  if (target_count <= 0) {
    fputs("Error updating target list.\n", stderr);
    fflush(stderr);
    exit(-1);
  }
}

// Nothing may sit in a stdio buffer at a fork, or both processes would write it.
static pid_t fork_flushed() {
  fflush(nullptr);
  return fork();
}

// Standard input, output and error on /dev/null, through one descriptor.
static void redirect_streams() {
  fflush(nullptr);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) startup_fail("Unable to open /dev/null - exiting.\n");
  for (int fd = 0; fd <= 2; fd++) {
    if (dup2(null_fd, fd) < 0) exit(1);  // the streams are half gone: nothing can be said
  }
  close(null_fd);
}

// The daemon's report to the waiting parent: one byte once it runs (the PID
// file written, the streams on /dev/null). Nothing, when it ended before.
constexpr char kDaemonStarted = '0';

// The parent of the first fork: waits for the daemon's report and ends with
// 0 when it came, with 1 when the daemon ended first (its message is already
// out, on the streams the daemon still shared).
[[noreturn]] static void daemon_parent(int report_fd) {
  char got = 0;
  ssize_t n;
  do {
    n = read(report_fd, &got, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1 && got == kDaemonStarted) {
    puts("KELP daemonised");
    exit(0);
  }
  exit(1);
}

static void daemonise() {
  // A socket pair rather than a pipe: a report to a parent that is gone fails
  // without a SIGPIPE.
  int report[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0) exit(1);
  pid_t pid = fork_flushed();
  if (pid < 0) exit(1);
  if (pid > 0) {
    close(report[1]);
    daemon_parent(report[0]);
  }
  close(report[0]);
  setsid();
  change_to_root_dir();
  pid = fork_flushed();
  if (pid < 0) exit(1);
  if (pid > 0) exit(0);
  // Still on the caller's streams: a refused PID file is seen there.
  if (config.multiple_instances == 0 && pid_file_guard(pid_file.c_str()) != 0) exit(1);
  redirect_streams();
  // A parent that is gone no longer waits for it: the daemon goes on either way.
  send(report[1], &kDaemonStarted, 1, MSG_NOSIGNAL);
  close(report[1]);
}

int main(int argc, char** argv) {
  diag_stream = stderr;
  if (argc < 3) usage(argv[0]);
  config_defaults(&config);
  StartupArgs args;
  parse_options(argc, argv, &args);
  console(1, "KELP version %s starting.\n", KELP_VERSION);
  if (args.root_dir != nullptr) change_root(args.root_dir);
  if (args.user != nullptr || args.group != nullptr) change_identity(args.user, args.group);
  // The signal thread reads the set for as long as the process lives.
  static sigset_t poller_signals;
  block_signals(&poller_signals);
  config_load(args.config_path, &config, stdout);
  signal_startup_check();
  load_targets();
  state_store_load(stdout);
  signal_startup_check();
  if (daemon_mode == 1) daemonise();
  scheduler_run(&poller_signals);
}
