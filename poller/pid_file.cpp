// PID file: refuses to start a second daemon on the same PID file and records
// the own process id. The file usually lies in a world-writable directory and
// the daemon may run as root, so links are never followed, only regular files
// are read, the own id goes only into a file this process creates, and a path
// that cannot be used so ends the start.
#include "poller/pid_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

// The command name of process `id` (/proc/ID/comm without its newline), or ""
// when it cannot be read.
static std::string pid_file_command_of(const char* id) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%s/comm", id);
  FilePtr f(fopen(path, "re"));
  char name[64] = {};
  if (!f || fgets(name, sizeof name, f.get()) == nullptr) return "";
  name[strcspn(name, "\n")] = '\0';
  return name;
}

int pid_file_same_program(pid_t id) {
  if (kill(id, 0) != 0 && errno != EPERM) return 0;  // gone
  const std::string own = pid_file_command_of("self");
  const std::string other = pid_file_command_of(std::to_string(id).c_str());
  return !own.empty() && own == other ? 1 : 0;
}

// Ends the process when a line of the open file names another instance still
// running; removes the file once a line names one that is not (ended, or a
// process of another program).
static void pid_file_check(FILE* f, const char* path) {
  char line[kPidLineSize];
  while (fgets(line, sizeof line, f) != nullptr) {
    const pid_t id = pid_file_line_pid(line);
    if (id == 0) {
      console(1, "Ignoring PID file line without a process id.\n");
      continue;
    }
    console(1, "Checking another instance with pid %d.\n", static_cast<int>(id));
    if (pid_file_same_program(id)) {
      puts("kelppoll is already running. Exiting.");
      fflush(stdout);
      exit(1);
    }
    if (kill(id, 0) == 0 || errno == EPERM) {
      console(1, "PID %d is no kelppoll. Starting anyway.\n", static_cast<int>(id));
    } else {
      console(1, "PID %d is no longer running. Starting anyway.\n", static_cast<int>(id));
    }
    unlink(path);
  }
}

// "Unable to use PID file '%s': %s - exiting." on standard error; returns -1.
static int pid_file_refuse(const char* path, const char* why) {
  fprintf(stderr, "Unable to use PID file '%s': %s - exiting.\n", path, why);
  fflush(stderr);
  return -1;
}

// Reads an existing file at `path`, which must be a regular file, and ends
// the process when it names another instance. Returns 0 when the path is free
// or was freed, -1 after a refusal.
static int pid_file_inspect(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : pid_file_refuse(path, strerror(errno));
  if (!S_ISREG(st.st_mode)) return pid_file_refuse(path, "not a regular file");
  const int rfd = pid_file_open(path, O_RDONLY);
  if (rfd < 0) return pid_file_refuse(path, "cannot be read");
  FilePtr in(fdopen(rfd, "r"));
  if (!in) {
    close(rfd);
    return pid_file_refuse(path, "cannot be read");
  }
  pid_file_check(in.get(), path);
  return 0;
}

int pid_file_guard(const char* path) {
  const pid_t own = getpid();
  int wfd = -1;
  // A new file only: whatever stands at the path is inspected first, and a
  // file planted between the inspection and the creation is inspected again.
  for (int attempt = 0; attempt < 3 && wfd < 0; attempt++) {
    if (pid_file_inspect(path) != 0) return -1;
    unlink(path);
    wfd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (wfd < 0 && errno != EEXIST) return pid_file_refuse(path, strerror(errno));
  }
  if (wfd < 0) return pid_file_refuse(path, "it keeps being replaced");
  FilePtr out(fdopen(wfd, "w"));
  if (!out) {
    close(wfd);
    return pid_file_refuse(path, strerror(errno));
  }
  const int written = fprintf(out.get(), "%d\n", static_cast<int>(own));
  if (fclose(out.release()) != 0 || written < 0) return pid_file_refuse(path, "cannot be written");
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
