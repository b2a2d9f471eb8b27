// Target list: the reader that fills the target hash from the target list
// file, with its line parser; serves the start-up load and every reload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "poller/target_hash.h"

constexpr size_t kTargetLineSize = 512;  // one read of the file
constexpr size_t kOorFieldSize = 31;     // the optional limit: at most 30 characters

// 1 when `s` is not empty and holds only the digits 0-9, else 0.
int is_all_digits(const char* s);

// The out-of-range limit of a seventh field: its value (octal when it begins
// with 0) when it is all digits, clamped to the largest int64; otherwise
// `configured`.
int64_t parse_oor(const char* field, int64_t configured);

// The line that follows "Could not open file for reading '%s'." for `path`
// that open failed on with `err`: without a path (no -t) that -t is needed,
// otherwise the system's reason. Ends with a newline.
std::string target_list_open_hint(const char* path, int err);

// Parses one target line into `t` (host, oid, bits, community, table,
// interface_id, oor; `configured_oor` when there is no valid seventh field).
// Returns 0, or -1 when the line has fewer than six fields, its bits or
// interface id is not a number, a field is longer than its width (host,
// community and table 63, oid 127, the limit 30 characters) or a number lies
// outside its range (bits 0 to 65535, interface id a signed 32-bit number).
int parse_target_line(const char* line, int64_t configured_oor, Target* t);

// Reads the list at `path` into `hash`: marks every target stale, adds the
// targets of this poller's share (Poller_Share; all without it) not yet held,
// keeps (with bits, oor and last_value) those named again, then frees those
// still stale. Returns the number of targets newly added, or -1 (table
// untouched) when the file cannot be opened or is not a regular file of at
// most 64 MiB. The rest of a line longer than 511 characters is discarded with
// a message naming the file and line.
int read_target_list(const char* path, TargetHash* hash);
