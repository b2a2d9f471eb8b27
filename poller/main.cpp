// kelppoll start-up: command line, root and identity change, signal mask,
// configuration, the first target-list load, daemon mode, then the scheduler.
#include <getopt.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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

static void change_root(const char* dir) {
  if (chroot(dir) != 0) startup_fail("Unable to chroot - exiting.\n");
  if (chdir("/") != 0) {
  }
  console(1, "KELP is now running under chroot path: %s\n", dir);
}

static void change_group(const char* name) {
  const struct group* gr = getgrnam(name);
  if (gr == nullptr) startup_fail("Unable to lookup group name - exiting.\n");
  const gid_t gid = gr->gr_gid;
  if (setgid(gid) != 0 || getgid() != gid) startup_fail("Unable to set new group - exiting.\n");
}

static void change_user(const char* name) {
  const struct passwd* pw = getpwnam(name);
  if (pw == nullptr) startup_fail("Unable to lookup user name - exiting.\n");
  const uid_t uid = pw->pw_uid;
  if (setuid(uid) != 0 || getuid() != uid) startup_fail("Unable to set new user - exiting.\n");
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    startup_fail("Was able to regain root privileges after dropping them - exiting.\n");
  }
}

static void change_identity(const char* user, const char* group) {
  const gid_t current = getgid();
  if (setgroups(1, &current) != 0) startup_fail("Unable to set group - exiting.\n");
  if (group != nullptr) change_group(group);
  if (user != nullptr) change_user(user);
  if (chdir("/") != 0) {
  }
  console(1, "KELP is now running under uid:gid of %d:%d\n", static_cast<int>(getuid()),
          static_cast<int>(getgid()));
}

static void block_signals() {
  sigemptyset(&poller_signals);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
    sigaddset(&poller_signals, sig);
  }
  if (pthread_sigmask(SIG_BLOCK, &poller_signals, nullptr) != 0) {
    puts("pthread_sigmask error");
  }
}

static void load_targets() {
  target_count = read_target_list(target_file.c_str(), &target_hash);
  if (target_count <= 0) {
    fputs("Error updating target list.", stderr);
    fflush(stderr);
    exit(-1);
  }
}

// Nothing may sit in a stdio buffer at a fork, or both processes would write it.
static pid_t fork_flushed() {
  fflush(nullptr);
  return fork();
}

static void redirect_streams() {
  if (freopen("/dev/null", "r", stdin) == nullptr) {
  }
  if (freopen("/dev/null", "w", stdout) == nullptr) {
  }
  if (freopen("/dev/null", "w", stderr) == nullptr) {
  }
}

static void daemonise() {
  pid_t pid = fork_flushed();
  if (pid < 0) exit(1);
  if (pid > 0) {
    puts("KELP daemonised");
    exit(0);
  }
  setsid();
  if (chdir("/") != 0) {
  }
  pid = fork_flushed();
  if (pid < 0) exit(1);
  if (pid > 0) exit(0);
  redirect_streams();
  if (config.multiple_instances == 0) pid_file_guard(pid_file.c_str());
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
  block_signals();
  config_load(args.config_path, &config, stdout);
  signal_startup_check();
  load_targets();
  signal_startup_check();
  if (daemon_mode == 1) daemonise();
  scheduler_run(&poller_signals);
}
