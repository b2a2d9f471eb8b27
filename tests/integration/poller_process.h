// Test helper: kelppoll running in the background for an integration test, its
// output in files of the test, with the waits on its rounds and a checked stop.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

// kelppoll ($KELP_BIN_DIR/kelppoll) in the background; killed (SIGKILL) when
// the object goes while it still runs. log() is what it wrote on standard
// output: with a OneLog, standard error too, in the same file.
class PollerProcess : public BackgroundRun {
 public:
  struct OneLog {
    std::string path;  // standard output and error, emptied at start
  };
  // Standard output and error in `dir`/background.out and background.err.
  PollerProcess(const std::string& dir, std::map<std::string, std::string> env)
      : BackgroundRun(dir, std::move(env)) {}
  PollerProcess(const OneLog& log, std::map<std::string, std::string> env)
      : BackgroundRun(log.path, log.path, std::move(env)), one_log_(true) {}

  // Starts kelppoll with `args`. Returns false when it could not be started.
  bool start(const std::vector<std::string>& args);
  std::string log() const { return out(); }
  // The " Poll round " lines in log() so far.
  int rounds() const;
  // Whether it runs (started, not ended, not a zombie waiting to be reaped).
  bool alive() const;
  // Waits until log() holds "Poll round `n` complete.".
  bool wait_round(int n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Waits until `n` more rounds than now have completed; false when it ended
  // first or `limit` passed.
  bool wait_rounds(int n, std::chrono::milliseconds limit) const;
  // SIGTERM, then the exit code (1 for the shutdown by signal), or -1 when it
  // had to be killed after `limit` or did not exit by itself. Its output must
  // hold no report of a sanitizer the poller may be built with.
  int stop(std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  bool one_log_ = false;
};
