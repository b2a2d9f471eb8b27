// PID file: refuses to start a second daemon on the same PID file and records
// the own process id. The file usually lies in a world-writable directory and
// the daemon may run as root, so links are never followed and only regular
// files are read or written.
#include "poller/pid_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/diag.h"
#include "common/file_ptr.h"

namespace {

constexpr size_t kPidLineSize = 512;  // one read of the file

}  // namespace

// Opens `path` without following a symbolic link (and without blocking on a
// FIFO); returns the descriptor of a regular file, or -1.
static int pid_file_open(const char* path, int flags) {
  const int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The process id a line starts with, or 0 when it does not start with a
// positive number that fits a pid (0 or a negative id would address a
// process group).
static pid_t pid_file_line_pid(const char* line) {
  char* end = nullptr;
  errno = 0;
  const long id = strtol(line, &end, 10);
  if (end == line || errno != 0 || id <= 0 || id > INT_MAX) return 0;
  return static_cast<pid_t>(id);
}

// Ends the process when a process named in the open file still runs; removes
// the file once a line names an ended process.
static void pid_file_check(FILE* f, const char* path) {
  char line[kPidLineSize];
  while (fgets(line, sizeof line, f) != nullptr) {
    const pid_t id = pid_file_line_pid(line);
    if (id == 0) {
      console(1, "Ignoring PID file line without a process id.\n");
      continue;
    }
    console(1, "Checking another instance with pid %d.\n", static_cast<int>(id));
    if (kill(id, 0) == 0) {
      puts("kelppoll is already running. Exiting.");
      fflush(stdout);
      exit(1);
    }
    console(1, "PID %d is no longer running. Starting anyway.\n", static_cast<int>(id));
    unlink(path);
  }
}

int pid_file_guard(const char* path) {
  const pid_t own = getpid();
  const int rfd = pid_file_open(path, O_RDONLY);
  if (rfd >= 0) {
    FilePtr in(fdopen(rfd, "r"));
    if (!in) {
      close(rfd);
    } else {
      pid_file_check(in.get(), path);
    }
  }
  const int wfd = pid_file_open(path, O_WRONLY | O_CREAT);
  if (wfd < 0) return -1;
  // Truncate only once the descriptor is known to be a regular file.
  if (ftruncate(wfd, 0) != 0) {
    close(wfd);
    return -1;
  }
  FilePtr out(fdopen(wfd, "w"));
  if (!out) {
    close(wfd);
    return -1;
  }
  const int written = fprintf(out.get(), "%d\n", static_cast<int>(own));
  if (fclose(out.release()) != 0 || written < 0) return -1;
  return 0;
}

int pid_file_is_own(const char* path) {
  const int fd = pid_file_open(path, O_RDONLY);
  if (fd < 0) return 0;
  FilePtr in(fdopen(fd, "r"));
  if (!in) {
    close(fd);
    return 0;
  }
  char line[kPidLineSize];
  if (fgets(line, sizeof line, in.get()) == nullptr) return 0;
  return pid_file_line_pid(line) == getpid() ? 1 : 0;
}
