// Line changes of one agent's block: the target lines added, removed and
// renumbered (the same table and interface id polled at another OID), for the
// report of a run and the -n dry run. Comment lines are no target lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct LineChanges {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> renumbered;  // old line, new line
};

// Compares the target lines of `before` and `after`.
LineChanges compare_lines(const std::vector<std::string>& before,
                          const std::vector<std::string>& after);

// `line` with its community field (the fourth) shown as "<community>": the
// community is a shared secret and never printed.
std::string masked_line(const std::string& line);
