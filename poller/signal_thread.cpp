// Signal thread: the sigwait loop, the reload or its hand-over to the scheduler,
// the verbosity changes and the shutdown.
#include "poller/signal_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "poller/mutex_lock.h"
#include "poller/pid_file.h"
#include "poller/poll_status.h"
#include "poller/poller_state.h"
#include "poller/reload_state.h"
#include "poller/state_store.h"
#include "poller/target_list.h"
#include "poller/work_queue.h"

namespace {

// 1 when the PID file holds this process's id: only a file written by this
// process is removed at shutdown.
int signal_pid_file_is_own() {
  if (daemon_mode != 1 || config.multiple_instances != 0) return 0;
  return pid_file_is_own(pid_file.c_str());
}

// How long the shutdown waits for the WorkQueue mutex, which an insert holds
// while the server has not answered it.
constexpr int kShutdownLockSeconds = 2;

// Takes the WorkQueue mutex, waiting at most kShutdownLockSeconds. Returns 1
// when it is held, 0 when a statement still holds it (a server that does not
// answer).
int signal_lock_for_shutdown() {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += kShutdownLockSeconds;
  const int rc = pthread_mutex_timedlock(work_queue.mutex.native(), &until);
  if (rc == 0) return 1;
  if (rc != ETIMEDOUT) puts("pthread_mutex_lock error");
  return 0;
}

[[noreturn]] void signal_shutdown(int sig) {
  console(1, "Quiting: received signal %d.\n", sig);
  // With a state file, the round in progress first stores what it read.
  state_shutdown_wait();
  // The last round's status rows, when their write is still on its way.
  poll_status_shutdown_wait();
  // Held until the end: no insert may be in flight or start after the close.
  // When an insert is still in flight after the wait, its connection is left
  // to the end of the process, which sends nothing more: the server runs that
  // statement once when it answers again, or never, and no one repeats it.
  if (!config.db_inserts_disabled && signal_lock_for_shutdown()) db_session.close();
  if (signal_pid_file_is_own()) unlink(pid_file.c_str());
  fflush(stdout);
  // No exit handlers or static destructors while the workers still run.
  _exit(1);
}

}  // namespace

void signal_startup_check() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM}) sigaddset(&ending, sig);
  const struct timespec now = {0, 0};
  const int sig = sigtimedwait(&ending, nullptr, &now);
  if (sig <= 0) return;
  console(1, "Quiting: received signal %d.\n", sig);
  fflush(stdout);
  exit(1);
}

unsigned signal_verbosity_step(unsigned level, int up) {
  if (up) return level + 1;
  return level > 0 ? level - 1 : 0;
}

void signal_reload() {
  MutexLock lock(&reload_state.mutex);
  if (reload_state.round_in_progress) {
    reload_state.hup_pending = 1;
    return;
  }
  read_target_list(target_file.c_str(), &target_hash);
  reload_state.hup_pending = 0;
  fflush(stdout);
}

void* signal_thread(void* arg) {
  const sigset_t* signals = static_cast<const sigset_t*>(arg);
  for (;;) {
    int sig = 0;
    if (sigwait(signals, &sig) != 0) {
      puts("sigwait error");
      sleep(1);
      continue;
    }
    switch (sig) {
      case SIGHUP:
        signal_reload();
        break;
      case SIGUSR1:
      case SIGUSR2:
        config.verbosity.store(
            signal_verbosity_step(config.verbosity.load(std::memory_order_relaxed), sig == SIGUSR1),
            std::memory_order_relaxed);
        break;
      case SIGINT:
      case SIGQUIT:
      case SIGTERM:
        signal_shutdown(sig);
      default:
        break;
    }
  }
  return nullptr;
}
