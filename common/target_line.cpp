// Target line: the text of a line and its parser, with the listed id that
// kelpdiscover reads from lines written by hand.
#include "common/target_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// 1 when the field that ends at `end` (an offset from %n, -1 when not reached)
// ended at white space or at the end of the line, i.e. was not cut.
int target_field_whole(const char* line, int end) {
  return end >= 0 && (line[end] == '\0' || isspace(static_cast<unsigned char>(line[end])));
}

// 1 when the number scanned from line[start, end) lies within [min, max],
// read again before any cut to its field's width.
int target_number_fits(const char* line, int start, int end, long long min, long long max) {
  if (start < 0 || end <= start) return 0;
  const std::string text(line + start, static_cast<size_t>(end - start));
  errno = 0;
  const long long v = strtoll(text.c_str(), nullptr, 10);
  return errno == 0 && v >= min && v <= max;
}

bool line_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The sixth white-space separated field of `line`, or "".
std::string_view line_sixth_field(std::string_view line) {
  size_t pos = 0;
  std::string_view field;
  for (int i = 0; i < 6; ++i) {
    while (pos < line.size() && line_space(line[pos])) pos++;
    const size_t start = pos;
    while (pos < line.size() && !line_space(line[pos])) pos++;
    if (start == pos) return {};
    field = line.substr(start, pos - start);
  }
  return field;
}

}  // namespace

std::string target_line_text(const std::string& host, const std::string& oid, int bits,
                             const std::string& community, const std::string& table, int32_t id,
                             int64_t limit) {
  std::string out = host + " " + oid + " " + std::to_string(bits) + " " + community + " " + table +
                    " " + std::to_string(id);
  if (limit > 0) out += " " + std::to_string(limit);
  return out;
}

int is_all_digits(const char* s) {
  if (*s == '\0') return 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') return 0;
  }
  return 1;
}

int64_t parse_oor(const char* field, int64_t configured) {
  if (!is_all_digits(field)) return configured;
  // Base 0: octal after a leading 0 (no hex: "0x" is not all digits);
  // strtoll stops at the first digit the base does not allow and clamps.
  return strtoll(field, nullptr, 0);
}

int parse_target_line_fields(const char* line, int64_t configured_oor, TargetLineFields* f) {
  char oor_field[kOorFieldSize] = {};
  unsigned short bits = 0;
  int interface_id = 0;
  // Where each field ends (and the two numbers start), to refuse a field cut
  // to its width or a number beyond its range rather than read it shifted.
  int host_end = -1, oid_end = -1, bits_start = -1, bits_end = -1, community_end = -1;
  int table_end = -1, id_start = -1, id_end = -1, oor_end = -1;
  const int fields =
      sscanf(line, "%63s%n %127s%n %n%hu%n %63s%n %63s%n %n%d%n %30s%n", f->host, &host_end, f->oid,
             &oid_end, &bits_start, &bits, &bits_end, f->community, &community_end, f->table,
             &table_end, &id_start, &interface_id, &id_end, oor_field, &oor_end);
  if (fields < 6) return -1;
  if (!target_field_whole(line, host_end) || !target_field_whole(line, oid_end) ||
      !target_field_whole(line, community_end) || !target_field_whole(line, table_end) ||
      (fields == 7 && !target_field_whole(line, oor_end))) {
    return -1;
  }
  if (!target_number_fits(line, bits_start, bits_end, 0, UINT16_MAX) ||
      !target_number_fits(line, id_start, id_end, INT32_MIN, INT32_MAX)) {
    return -1;
  }
  f->bits = bits;
  f->interface_id = interface_id;
  f->oor = fields == 7 ? parse_oor(oor_field, configured_oor) : configured_oor;
  return 0;
}

int64_t target_line_listed_id(std::string_view line) {
  const std::string_view field = line_sixth_field(line);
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
