// Line changes of one agent's block: the comparison by table and interface id.
#include "discover/line_changes.h"

#include <map>
#include <sstream>

namespace {

// Compares two versions of a block as multisets of target lines. compare_lines indexes the old
// lines by table and id, then consumes them in three passes: exact matches, lines that moved to
// another OID, and what remains as removed. Each old line is erased once used, so duplicates are
// counted one for one.
std::vector<std::string> line_fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

bool line_is_target(const std::string& line) {
  return !line.empty() && line[0] != '#' && line[0] != ' ';
}

// "TABLE ID" of a target line, "" when it has too few fields.
std::string line_key(const std::vector<std::string>& f) {
  // Lines that are too short share the empty key, yet still match only by their full text.
  return f.size() >= 6 ? f[4] + " " + f[5] : std::string();
}

// Whether two lines differ only in their OID (the second field).
bool line_only_oid_differs(std::vector<std::string> a, std::vector<std::string> b) {
  // The parameters are copies, so the OIDs can be blanked and the remaining fields compared in one
  // step.
  if (a.size() < 2 || b.size() < 2 || a[1] == b[1]) return false;
  a[1].clear();
  b[1].clear();
  return a == b;
}

}  // namespace

LineChanges compare_lines(const std::vector<std::string>& before,
                          const std::vector<std::string>& after) {
  LineChanges out;
  std::multimap<std::string, std::string> old_by_key;
  for (const std::string& line : before) {
    if (line_is_target(line)) old_by_key.emplace(line_key(line_fields(line)), line);
  }
  // Exact matches must be finished before any OID pairing; otherwise a moved line could use up an
  // old line that a later, identical line needs.
  std::vector<std::string> fresh;
  for (const std::string& line : after) {
    if (!line_is_target(line)) continue;
    auto range = old_by_key.equal_range(line_key(line_fields(line)));
    auto same = range.first;
    while (same != range.second && same->second != line) ++same;
    if (same != range.second) {
      old_by_key.erase(same);
      continue;
    }
    fresh.push_back(line);
  }
  for (const std::string& line : fresh) {
    const std::vector<std::string> f = line_fields(line);
    auto range = old_by_key.equal_range(line_key(f));
    auto moved = range.first;
    while (moved != range.second && !line_only_oid_differs(line_fields(moved->second), f)) ++moved;
    if (moved != range.second) {
      out.renumbered.emplace_back(moved->second, line);
      old_by_key.erase(moved);
    } else {
      out.added.push_back(line);
    }
  }
  // Walks `before` again rather than the map, so removed lines come out in list order, not key
  // order.
  for (const std::string& line : before) {
    if (!line_is_target(line)) continue;
    auto range = old_by_key.equal_range(line_key(line_fields(line)));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == line) {
        out.removed.push_back(line);
        old_by_key.erase(it);
        break;
      }
    }
  }
  return out;
}

std::string masked_line(const std::string& line) {
  std::vector<std::string> f = line_fields(line);
  if (f.size() < 4) return line;
  f[3] = "<community>";
  std::string out;
  for (const std::string& field : f) out += (out.empty() ? "" : " ") + field;
  return out;
}
