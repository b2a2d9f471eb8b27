// Test helper: kelppoll running in the background for an integration test, its
// output in files of the test, with the waits on its rounds and a checked stop.
#include "tests/integration/poller_process.h"

#include <gtest/gtest.h>

bool PollerProcess::start(const std::vector<std::string>& args) {
  return BackgroundRun::start(bin_dir() + "/kelppoll", args);
}

int PollerProcess::rounds() const { return static_cast<int>(count_of(log(), " Poll round ")); }

bool PollerProcess::alive() const { return pid() > 0 && !process_gone(pid()); }

bool PollerProcess::wait_round(int n, std::chrono::milliseconds limit) const {
  const std::string line = "Poll round " + std::to_string(n) + " complete.";
  return wait_until([&] { return log().find(line) != std::string::npos; }, limit);
}

bool PollerProcess::wait_rounds(int n, std::chrono::milliseconds limit) const {
  const int target = rounds() + n;
  return wait_until([&] { return rounds() >= target || !alive(); }, limit) && alive();
}

int PollerProcess::stop(std::chrono::milliseconds limit) {
  const int code = BackgroundRun::stop(limit);
  const std::string text = one_log_ ? out() : out() + err();
  EXPECT_EQ(sanitizer_report(text), "") << text;
  return code;
}
