// Poller reload: the PID file read, the process check and the SIGHUP.
#include "discover/poller_reload.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/file_ptr.h"

namespace {

constexpr size_t kPidLineSize = 512;  // one read of the PID file
constexpr size_t kCommSize = 64;      // /proc/PID/comm: at most 16 bytes
constexpr size_t kStatSize = 512;     // the start of /proc/PID/stat

// The first line of the regular file `path` (no link followed). 0 or -1.
int reload_first_line(const char* path, char (&line)[kPidLineSize], std::string* error) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = fd < 0 ? std::string("cannot open it (a link is not followed): ") + strerror(errno)
                    : "not a regular file";
    if (fd >= 0) close(fd);
    return -1;
  }
  FilePtr in(fdopen(fd, "r"));
  if (!in) {
    close(fd);
    *error = "cannot read it";
    return -1;
  }
  if (fgets(line, sizeof line, in.get()) == nullptr) {
    *error = "it is empty";
    return -1;
  }
  return 0;
}

}  // namespace

pid_t pid_line_value(const char* line) {
  char* end = nullptr;
  errno = 0;
  const long id = strtol(line, &end, 10);
  if (end == line || errno != 0 || id <= 0 || id > INT_MAX) return 0;
  return static_cast<pid_t>(id);
}

bool process_is_poller(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
  FilePtr f(fopen(path, "re"));
  if (!f) return false;
  char comm[kCommSize] = {};
  if (fgets(comm, sizeof comm, f.get()) == nullptr) return false;
  comm[strcspn(comm, "\n")] = '\0';
  if (strcmp(comm, kPollerName) != 0) return false;
  // An ended process that its parent has not yet waited for keeps its name.
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FilePtr stat(fopen(path, "re"));
  char line[kStatSize] = {};
  if (!stat || fgets(line, sizeof line, stat.get()) == nullptr) return false;
  const char* after_name = strrchr(line, ')');
  return after_name != nullptr && after_name[1] == ' ' && after_name[2] != 'Z' &&
         after_name[2] != 'X';
}

int reload_poller(const char* path, std::string* error) {
  char line[kPidLineSize];
  if (reload_first_line(path, line, error) != 0) return -1;
  const pid_t pid = pid_line_value(line);
  if (pid == 0) {
    *error = "its first line holds no process id";
    return -1;
  }
  if (!process_is_poller(pid)) {
    *error = "process " + std::to_string(pid) + " is not a running kelppoll";
    return -1;
  }
  if (kill(pid, SIGHUP) != 0) {
    *error = std::string("SIGHUP to process ") + std::to_string(pid) + ": " + strerror(errno);
    return -1;
  }
  return 0;
}
