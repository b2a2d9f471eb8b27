// The CGI debug log: the checks on the file found under its name, and its one
// owner, which hands diag_stream back when the log closes.
#include "plotter/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/console.h"
#include "common/diag.h"
#include "common/file_ptr.h"

namespace {

constexpr size_t kLogPathSize = 512;  // the debug log's name

// Owns the open log; diag_stream points at it while it is open.
class DebugLogOwner {
 public:
  DebugLogOwner() = default;
  DebugLogOwner(const DebugLogOwner&) = delete;
  DebugLogOwner& operator=(const DebugLogOwner&) = delete;
  ~DebugLogOwner() { close(); }

  void adopt(FILE* log) {
    close();
    saved_ = diag_stream;
    file_.reset(log);
    diag_stream = log;
  }
  void close() {
    if (!file_) return;
    if (diag_stream == file_.get()) diag_stream = saved_;
    file_.reset();
  }

 private:
  FilePtr file_;
  FILE* saved_ = nullptr;
};

DebugLogOwner debug_log_owner;

// 1 when the file opened under the log's name may be written: a regular file
// of our own with no other name (a hard link planted under the log's name
// would have the log written into the file it links to).
int debug_log_usable(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

// A descriptor of the log at `path`, or -1 with errno set. No symbolic link is
// followed and nothing but a file that debug_log_usable accepts is written (or
// emptied): the name is predictable and the directory writable by anyone.
int debug_log_open_fd(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !debug_log_usable(st) || ftruncate(fd, 0) != 0)) {
    close(fd);
    fd = -1;
    errno = EPERM;
  }
  return fd;
}

}  // namespace

int open_debug_log(const char* base) {
  char path[kLogPathSize];
  snprintf(path, sizeof path, "%s.%s", base, timestamp_tag());
  int fd = debug_log_open_fd(path);
  FILE* log = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (log == nullptr) {
    fprintf(stderr, "Cannot open debug log %s: %s\n", path, strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  debug_log_owner.adopt(log);
  return 0;
}

void close_debug_log() { debug_log_owner.close(); }
