// Target lines of a discovered interface: the speed, the 32-bit limit, the lines.
#include "discover/target_lines.h"

#include <climits>
#include <cstdlib>

#include "common/target_line.h"

namespace {

// Turns one interface entry into the lines a target list needs, and finds the highest id a list
// already uses. interface_lines gets the speed from interface_speed, passes it with the interval
// to counter32_limit, and puts the result on the 32-bit lines. format_target_line and
// highest_listed_id leave the line syntax to the shared target line functions.
constexpr uint32_t kSpeedSaturated = 4294967295u;
constexpr uint64_t kMega = 1000000;

std::string target_oid(const char* column, uint32_t index) {
  return std::string(column) + "." + std::to_string(index);
}

}  // namespace

uint64_t interface_speed(const IfEntry& e) {
  if (e.speed && *e.speed != kSpeedSaturated) return *e.speed;
  // Reached when ifSpeed is absent or saturated. An ifHighSpeed of 10000 gives 10000000000; if it
  // is missing or 0, a saturated ifSpeed is returned as it stands.
  if (e.high_speed && *e.high_speed != 0) return static_cast<uint64_t>(*e.high_speed) * kMega;
  return e.speed ? *e.speed : 0;
}

int64_t counter32_limit(uint64_t speed, uint32_t interval) {
  // 128 bits hold the whole product, and dividing last keeps the precision: 100000000 bit/s x 300
  // s x 2 / 8 = 7500000000 octets.
  const unsigned __int128 octets =
      static_cast<unsigned __int128>(speed) * interval * kLimitMargin / 8;
  if (octets > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(octets);
}

std::vector<TargetLine> interface_lines(const IfEntry& e, uint32_t interval) {
  std::vector<TargetLine> out;
  // Both directions share this limit, but a 64-bit line carries 0 instead.
  const int64_t limit = counter32_limit(interface_speed(e), interval);
  if (e.has_in64) {
    out.push_back({target_oid(".1.3.6.1.2.1.31.1.1.1.6", e.if_index), 64, kInTable, 0});
  } else if (e.has_in32) {
    out.push_back({target_oid(".1.3.6.1.2.1.2.2.1.10", e.if_index), 32, kInTable, limit});
  }
  if (e.has_out64) {
    out.push_back({target_oid(".1.3.6.1.2.1.31.1.1.1.10", e.if_index), 64, kOutTable, 0});
  } else if (e.has_out32) {
    out.push_back({target_oid(".1.3.6.1.2.1.2.2.1.16", e.if_index), 32, kOutTable, limit});
  }
  return out;
}

std::string format_target_line(const std::string& host, const TargetLine& line,
                               const std::string& community, int32_t id) {
  return target_line_text(host, line.oid, line.bits, community, line.table, id, line.limit);
}

int64_t highest_listed_id(std::string_view text) {
  int64_t highest = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without its newline counts too; `pos` then moves past the end and stops the
    // loop.
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // The lines the poller skips: empty, a comment, or beginning with a space.
    if (line.empty() || target_line_skipped(line.front())) continue;
    const int64_t id = target_line_listed_id(line);
    if (id > highest) highest = id;
  }
  return highest;
}
