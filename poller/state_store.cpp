// State store: the decisions on a state file and its reading, removal, atomic
// writing, and the hand-shake between the scheduler's rounds and a shutdown.
#include "poller/state_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "common/config.h"
#include "common/diag.h"
#include "common/scoped_fd.h"
#include "poller/agent_clock.h"
#include "poller/lost_answer.h"
#include "poller/mutex_lock.h"
#include "poller/poller_state.h"
#include "poller/work_queue.h"

namespace {

// Carries counter readings across a restart through a file that exists only between rounds.
// state_store_load reads and judges the file once and gives its readings to the targets in
// target_hash. After that, state_round_begin and state_round_end bracket each round and must be
// called in pairs, the first removing the file and the second collecting the readings and writing
// them. The flags in state_sync tie the scheduler to the signal thread: in_round makes a shutdown
// wait for the write, and stopping keeps a new round from starting.
constexpr size_t kReadChunk = 1 << 16;

// The round and shutdown flags (state_store.h says who takes the mutex).
struct StateSync {
  Mutex mutex;
  pthread_cond_t ended = PTHREAD_COND_INITIALIZER;  // a round ended (in_round went 0)
  int in_round GUARDED_BY(mutex) = 0;               // 1 from state_round_begin to state_round_end
  int stopping GUARDED_BY(mutex) = 0;               // 1 once a shutdown waits: no round begins
};

StateSync state_sync;

int64_t state_now() { return static_cast<int64_t>(time(nullptr)); }

int state_enabled() { return config.State_File[0] != '\0'; }

// The directory of `path` ("/" for a file in the root).
std::string state_directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A slash at position 0 needs its own case, since cutting there would leave an empty name;
  // "/a/b" gives "/a".
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Makes a rename or removal in the directory of `path` durable.
int state_sync_directory(const std::string& path) {
  ScopedFd dir(open(state_directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && fsync(dir.get()) == 0 ? 0 : -1;
}

// Reads at most kStateFileLimit + 1 bytes of `path`. Returns 0, or errno.
int state_read(const char* path, std::string* text) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the open
  // from hanging on a FIFO, which the check below then refuses.
  ScopedFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return EINVAL;
  char chunk[kReadChunk];
  // An over-long file ends above the limit, which is how state_store_load tells it from one that
  // just fits.
  while (text->size() <= kStateFileLimit) {
    const ssize_t n = read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    text->append(chunk, static_cast<size_t>(n));
  }
  return 0;
}

// Writes `text` to `path` whole: a temporary file beside it, fsync, rename,
// fsync of the directory. Returns 0, or -1 after its message.
int state_write(const std::string& path, const std::string& text) {
  // The temporary file is in the same directory because rename replaces a file atomically only
  // within one file system.
  const std::string temp = path + ".tmp";
  ScopedFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Names the operation being tried, for the message at the end.
  const char* step = "open";
  if (fd.get() >= 0) {
    step = "write";
    size_t done = 0;
    while (done < text.size()) {
      // write may take only part of the text, so the loop goes on from done.
      const ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == text.size()) {
      step = "fsync";
      // The data must be on disk before the rename; otherwise a crash could leave the final name
      // on an incomplete file.
      if (fsync(fd.get()) == 0 && fd.reset() == 0) {
        step = "rename";
        if (rename(temp.c_str(), path.c_str()) == 0) {
          step = "fsync";
          if (state_sync_directory(path) == 0) return 0;
        }
      }
    }
  }
  // Printed before unlink, which could overwrite errno.
  printf("*** State file %s not written (%s: %s).\n", path.c_str(), step, strerror(errno));
  unlink(temp.c_str());
  return -1;
}

// 1 when the row of `t` lost its answer and still waits to be confirmed.
int state_target_waits(const Target& t) {
  // Spares the search for each target in the usual case that no row waits.
  if (unconfirmed_rows.waiting.load(std::memory_order_relaxed) == 0) return 0;
  return find_unconfirmed(&unconfirmed_rows, unconfirmed_identity(t)) != nullptr;
}

}  // namespace

// The parse result comes first because state is usable only after kOk. The share is checked before
// the age, so an old file of another share is reported as kOtherShare: one written for 1/3 is
// refused by a poller running as 2/3.
StateUse decide_state_use(StateParse parsed, const SavedState& state, int64_t now,
                          uint32_t interval, uint32_t share_index, uint32_t share_count) {
  switch (parsed) {
    case StateParse::kOk:
      break;
    case StateParse::kForeign:
      return StateUse::kForeign;
    case StateParse::kTruncated:
      return StateUse::kTruncated;
    case StateParse::kCorrupt:
      return StateUse::kCorrupt;
  }
  if (state.share_index != share_index || state.share_count != share_count) {
    return StateUse::kOtherShare;
  }
  return state_fresh(state.written, now, interval) ? StateUse::kUse : StateUse::kStale;
}

const char* state_use_reason(StateUse use) {
  switch (use) {
    case StateUse::kUse:
      return "used";
    case StateUse::kForeign:
      return "not a state file";
    case StateUse::kTruncated:
      return "truncated";
    case StateUse::kCorrupt:
      return "corrupt";
    case StateUse::kStale:
      return "too old";
    case StateUse::kOtherShare:
      return "written for another Poller_Share";
  }
  return "corrupt";
}

// Indexes the entries by key first, so each target needs one lookup instead of a walk through the
// entries.
int apply_saved_state(const SavedState& state, TargetHash* hash) {
  // Entry index by key; -1 for a key found twice.
  std::unordered_map<std::string, long> by_key;
  by_key.reserve(state.entries.size());
  for (size_t i = 0; i < state.entries.size(); ++i) {
    const StateEntry& e = state.entries[i];
    auto [it, added] = by_key.emplace(state_key(e.host, e.oid, e.table, e.interface_id, e.bits),
                                      static_cast<long>(i));
    // The -1 stays in the map, so a third entry with the same key is refused too.
    if (!added) it->second = -1;
  }
  int taken = 0;
  for (const std::unique_ptr<Target>& head : hash->buckets) {
    for (Target* t = head.get(); t != nullptr; t = t->next.get()) {
      // A target that already has a reading keeps it.
      if (t->bits == 0 || t->has_reading != READING_NONE) continue;
      const auto it = by_key.find(state_key(t->host, t->oid, t->table, t->interface_id, t->bits));
      if (it == by_key.end() || it->second < 0) continue;
      target_take_saved(t, state.entries[static_cast<size_t>(it->second)].reading);
      taken++;
    }
  }
  return taken;
}

SavedState collect_state(const TargetHash& hash, int64_t now, uint32_t share_index,
                         uint32_t share_count, int (*waits)(const Target&)) {
  SavedState state;
  state.written = now;
  state.share_index = share_index;
  state.share_count = share_count;
  for (const std::unique_ptr<Target>& head : hash.buckets) {
    for (const Target* t = head.get(); t != nullptr; t = t->next.get()) {
      // waits is asked last, so its search runs only for targets that would otherwise be written.
      // A target left out starts without a saved reading after a restart.
      if (t->bits == 0 || t->has_reading == READING_NONE || waits(*t)) continue;
      state.entries.push_back(
          StateEntry{t->host, t->oid, t->table, t->interface_id, t->bits, t->last_value});
    }
  }
  return state;
}

// Changes target_hash without taking a lock, so it must run before other threads use the table.
void state_store_load(FILE* out) {
  if (!state_enabled()) return;
  const char* path = config.State_File;
  std::string text;
  const int err = state_read(path, &text);
  // A missing file is normal, as on a first start or after a poller died during a round.
  if (err == ENOENT) {
    console(1, "State file %s not found, first polls are normalised.\n", path);
    return;
  }
  if (err != 0) {
    fprintf(out, "*** State file %s not used (%s), first polls are normalised.\n", path,
            strerror(err));
    return;
  }
  // A file over the limit was read only in part, so it is refused without parsing.
  SavedState state;
  const StateParse parsed =
      text.size() > kStateFileLimit ? StateParse::kCorrupt : parse_state(text, &state);
  const StateUse use = decide_state_use(parsed, state, state_now(), config.Interval,
                                        config.share_index, config.share_count);
  if (use != StateUse::kUse) {
    fprintf(out, "*** State file %s not used (%s), first polls are normalised.\n", path,
            state_use_reason(use));
    return;
  }
  const int taken = apply_saved_state(state, &target_hash);
  clock_saved_at(state.written);  // the reset check's time of the saved readings
  console(1, "State file %s: saved readings of %d targets taken.\n", path, taken);
}

void state_round_begin() {
  if (!state_enabled()) return;
  {
    MutexLock lock(&state_sync.mutex);
    // A shutdown has begun: the signal thread ends the process.
    while (state_sync.stopping) queue_wait(&state_sync.ended, &state_sync.mutex);
    // Set under the same lock as the test of stopping: a shutdown either comes first and holds
    // this round back, or sees in_round and waits for it.
    state_sync.in_round = 1;
  }
  const char* path = config.State_File;
  // Done after the mutex is released, so slow disk work does not hold up the signal thread. A
  // failure is reported and the round still runs.
  if (unlink(path) == 0) {
    if (state_sync_directory(path) != 0) {
      printf("*** State file %s: removal not made durable (%s).\n", path, strerror(errno));
    }
  } else if (errno != ENOENT) {
    printf("*** State file %s not removed (%s).\n", path, strerror(errno));
  }
}

void state_round_end() {
  if (!state_enabled()) return;
  SavedState state;
  {
    // The readings are copied under the mutex; formatting and writing follow after its release, so
    // the queue is not blocked by the disk.
    MutexLock lock(&work_queue.mutex);
    state = collect_state(target_hash, state_now(), config.share_index, config.share_count,
                          state_target_waits);
  }
  // The result is not needed: state_write has printed its message, and the round must end either
  // way or a shutdown would wait its full time.
  state_write(config.State_File, format_state(state));
  fflush(stdout);
  MutexLock lock(&state_sync.mutex);
  // Cleared only after the write, because a waiting shutdown goes on to end the process.
  state_sync.in_round = 0;
  queue_broadcast(&state_sync.ended);
}

void state_shutdown_wait() {
  if (!state_enabled()) return;
  struct timespec until;
  // pthread_cond_timedwait takes an absolute time, by default on this clock. One deadline serves
  // all passes of the loop, so early wake-ups do not lengthen the wait.
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += kStateShutdownSeconds;
  MutexLock lock(&state_sync.mutex);
  // Never cleared again, so state_round_begin stays blocked after this function returns.
  state_sync.stopping = 1;
  int rc = 0;
  while (state_sync.in_round && rc != ETIMEDOUT) {
    rc = pthread_cond_timedwait(&state_sync.ended, state_sync.mutex.native(), &until);
  }
  // The flag decides, not rc, because the round may end just as the wait times out.
  if (state_sync.in_round) {
    printf("*** State file %s not written: the round did not end within %d seconds.\n",
           config.State_File, kStateShutdownSeconds);
  }
}
