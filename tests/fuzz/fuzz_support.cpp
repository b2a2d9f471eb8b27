// Shared pieces of the fuzz targets: memory-file input, quiet streams and the
// exit() guard. The fuzz executables are linked with -Wl,--wrap=exit.
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "common/diag.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

int fuzz_memfd = -1;
char fuzz_path[64];
int fuzz_scratch_fd = -1;
char fuzz_scratch_path[64];
jmp_buf* fuzz_exit_target = nullptr;
int fuzz_exit_status = 0;

}  // namespace

// Every exit() of the program comes here: inside fuzz_run_guarded it returns to
// the guard; elsewhere (libFuzzer's own end of run) it is the real exit.
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (fuzz_exit_target != nullptr) {
    jmp_buf* target = fuzz_exit_target;
    fuzz_exit_target = nullptr;
    fuzz_exit_status = status;
    longjmp(*target, 1);
  }
  __real_exit(status);
}

namespace {

int fuzz_open_memfd(const char* name, char (&path)[64]) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    perror("memfd_create");
    abort();
  }
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return fd;
}

}  // namespace

void fuzz_setup() {
  if (fuzz_memfd >= 0) return;
  fuzz_memfd = fuzz_open_memfd("kelp-fuzz-input", fuzz_path);
  fuzz_scratch_fd = fuzz_open_memfd("kelp-fuzz-scratch", fuzz_scratch_path);
  // The readers print usage texts and diagnostics; libFuzzer reports on stderr.
  int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
  diag_stream = fuzz_quiet_stream();
}

FILE* fuzz_quiet_stream() {
  static FILE* quiet = fopen("/dev/null", "w");
  if (quiet == nullptr) abort();
  return quiet;
}

const char* fuzz_scratch_file() {
  if (ftruncate(fuzz_scratch_fd, 0) != 0) abort();
  return fuzz_scratch_path;
}

const char* fuzz_input_file(const uint8_t* data, size_t size) {
  if (ftruncate(fuzz_memfd, 0) != 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fuzz_memfd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  return fuzz_path;
}

int fuzz_run_guarded(void (*body)(void*), void* arg, int* status) {
  jmp_buf target;
  if (setjmp(target) != 0) {
    fflush(stdout);
    if (status != nullptr) *status = fuzz_exit_status;
    return 1;
  }
  fuzz_exit_target = &target;
  body(arg);
  fuzz_exit_target = nullptr;
  return 0;
}
