// Tests of the agent walks' progress line and of the reload command of a
// poller's systemd unit.
#include "discover/agent_walks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discover/unit_reload.h"

namespace {

TEST(WalkProgress, Table) {
  const struct {
    size_t done, total, interfaces;
    const char* line;
  } cases[] = {
      {0, 5, 0, "kelpdiscover: 0 of 5 agents walked, 0 interfaces found"},
      {3, 5, 120, "kelpdiscover: 3 of 5 agents walked, 120 interfaces found"},
      {20000, 20000, 1048576, "kelpdiscover: 20000 of 20000 agents walked, 1048576 interfaces found"},
  };
  for (const auto& c : cases) EXPECT_EQ(walk_progress(c.done, c.total, c.interfaces), c.line);
}

TEST(UnitReloadCommand, NoShellAndNoOptionFromTheName) {
  EXPECT_EQ(unit_reload_command("kelppoll.service"),
            (std::vector<std::string>{"systemctl", "reload", "--", "kelppoll.service"}));
}

}  // namespace
