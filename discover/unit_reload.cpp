// Unit reload: the systemctl command, started and waited for.
#include "discover/unit_reload.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <cstring>

// Starts the reload command as a child process, polls for its end and turns the outcome into 0 or
// an error text. reload_unit takes its words from unit_reload_command and hands the child this
// process's environment.
extern char** environ;

std::vector<std::string> unit_reload_command(const std::string& unit) {
  // The "--" ends the options, so a unit name beginning with a dash is not read as one.
  return {kSystemctl, "reload", "--", unit};
}

int reload_unit(const std::string& unit, std::string* error) {
  std::vector<std::string> words = unit_reload_command(unit);
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay unchanged until the spawn call returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, kSystemctl, nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so the message uses rc and not errno.
  if (rc != 0) {
    *error = std::string("cannot run ") + kSystemctl + ": " + strerror(rc);
    return -1;
  }
  int status = 0;
  const struct timespec pause = {0, 50 * 1000 * 1000};
  for (int waited = 0;; ++waited) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) {
      *error = std::string("cannot wait for ") + kSystemctl + ": " + strerror(errno);
      return -1;
    }
    // Twenty pauses of 50 ms make a second, so 60 s are 1200 rounds.
    if (waited >= kUnitReloadSeconds * 20) {
      kill(pid, SIGKILL);
      // Waits without WNOHANG to collect the killed child, which would otherwise stay behind as a
      // zombie.
      waitpid(pid, &status, 0);
      *error = std::string(kSystemctl) + " reload did not end within " +
               std::to_string(kUnitReloadSeconds) + " s";
      return -1;
    }
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  *error = std::string(kSystemctl) + " reload " + unit +
           (WIFEXITED(status) ? " ended with status " + std::to_string(WEXITSTATUS(status))
                              : " was ended by signal " + std::to_string(WTERMSIG(status)));
  return -1;
}
