// Target line: the one line format of the target list, "HOST OID BITS COMMUNITY
// TABLE ID[ LIMIT]", as kelpdiscover writes it and the poller reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Field buffers of a read line: each field at most one byte less.
constexpr size_t kLineHostSize = 64;       // host: at most 63 characters
constexpr size_t kLineOidSize = 128;       // oid: at most 127 characters
constexpr size_t kLineCommunitySize = 64;  // community: at most 63 characters
constexpr size_t kLineTableSize = 64;      // table: at most 63 characters
constexpr size_t kOorFieldSize = 31;       // the optional limit: at most 30 characters

// The fields of one target line as read.
struct TargetLineFields {
  char host[kLineHostSize] = {};
  char oid[kLineOidSize] = {};
  uint16_t bits = 0;
  char community[kLineCommunitySize] = {};
  char table[kLineTableSize] = {};
  int32_t interface_id = 0;
  int64_t oor = 0;  // the limit, or the configured one without a valid seventh field
};

// "HOST OID BITS COMMUNITY TABLE ID[ LIMIT]": the limit only when above 0.
std::string target_line_text(const std::string& host, const std::string& oid, int bits,
                             const std::string& community, const std::string& table, int32_t id,
                             int64_t limit);

// Whether a line beginning with `first` is no target: a comment ('#'), a line
// beginning with a space, or an empty line ('\n').
inline bool target_line_skipped(char first) {
  return first == '#' || first == ' ' || first == '\n';
}

// 1 when `s` is not empty and holds only the digits 0-9, else 0.
int is_all_digits(const char* s);

// The out-of-range limit of a seventh field: its value (octal when it begins
// with 0) when it is all digits, clamped to the largest int64; otherwise
// `configured`.
int64_t parse_oor(const char* field, int64_t configured);

// Parses one target line into `f` (`configured_oor` as the limit when there
// is no valid seventh field). Returns 0, or -1 when the line has fewer than
// six fields, its bits or interface id is not a number, a field is longer
// than its width (host, community and table 63, oid 127, the limit 30
// characters) or a number lies outside its range (bits 0 to 65535, interface
// id a signed 32-bit number).
int parse_target_line_fields(const char* line, int64_t configured_oor, TargetLineFields* f);

// The interface id of `line` as a listed id: its sixth white-space separated
// field read as the parser's "%d" reads it (an optional sign and the leading
// digits; the rest, if any, is its seventh field), 1 to 2147483647; 0 when
// there is none or it lies outside. It ignores the other fields, so that a
// line the parser refuses for another reason may have one too.
int64_t target_line_listed_id(std::string_view line);
