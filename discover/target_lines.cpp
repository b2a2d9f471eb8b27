// Target lines of a discovered interface: the speed, the 32-bit limit, the lines.
#include "discover/target_lines.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr uint32_t kSpeedSaturated = 4294967295u;
constexpr uint64_t kMega = 1000000;

bool lines_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The sixth white-space separated field of `line`, or "".
std::string_view lines_sixth_field(std::string_view line) {
  size_t pos = 0;
  std::string_view field;
  for (int i = 0; i < 6; ++i) {
    while (pos < line.size() && lines_space(line[pos])) pos++;
    const size_t start = pos;
    while (pos < line.size() && !lines_space(line[pos])) pos++;
    if (start == pos) return {};
    field = line.substr(start, pos - start);
  }
  return field;
}

// The id of a target line's sixth field as the poller's "%d" reads it: an
// optional sign and the leading digits (the rest, if any, is its seventh
// field); 1..2147483647, else 0.
int64_t lines_id(std::string_view field) {
  size_t i = 0;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    if (field[i] == '-') return 0;
    i++;
  }
  int64_t v = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    v = v * 10 + (field[i] - '0');
    if (v > INT32_MAX) return 0;
  }
  return v;
}

std::string target_oid(const char* column, uint32_t index) {
  return std::string(column) + "." + std::to_string(index);
}

}  // namespace

uint64_t interface_speed(const IfEntry& e) {
  if (e.speed && *e.speed != kSpeedSaturated) return *e.speed;
  if (e.high_speed && *e.high_speed != 0) return static_cast<uint64_t>(*e.high_speed) * kMega;
  return e.speed ? *e.speed : 0;
}

int64_t counter32_limit(uint64_t speed, uint32_t interval) {
  const unsigned __int128 octets =
      static_cast<unsigned __int128>(speed) * interval * kLimitMargin / 8;
  if (octets > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(octets);
}

std::vector<TargetLine> interface_lines(const IfEntry& e, uint32_t interval) {
  std::vector<TargetLine> out;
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
  std::string out = host + " " + line.oid + " " + std::to_string(line.bits) + " " + community +
                    " " + line.table + " " + std::to_string(id);
  if (line.limit > 0) out += " " + std::to_string(line.limit);
  return out;
}

int64_t highest_listed_id(std::string_view text) {
  int64_t highest = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // The lines the poller skips: empty, a comment, or beginning with a space.
    if (line.empty() || line.front() == '#' || line.front() == ' ') continue;
    const int64_t id = lines_id(lines_sixth_field(line));
    if (id > highest) highest = id;
  }
  return highest;
}
