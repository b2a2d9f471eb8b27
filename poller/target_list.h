// Target list: the reader that fills the target hash from the target list
// file, with its line parser; serves the start-up load and every reload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/target_line.h"
#include "poller/target_hash.h"

constexpr size_t kTargetLineSize = 512;  // one read of the file

// The line that follows "Could not open file for reading '%s'." for `path`
// that open failed on with `err`: without a path (no -t) that -t is needed,
// otherwise the system's reason. Ends with a newline.
std::string target_list_open_hint(const char* path, int err);

// Parses one target line into `t` (host, oid, bits, community, table,
// interface_id, oor) with parse_target_line_fields; returns what it returns.
int parse_target_line(const char* line, int64_t configured_oor, Target* t);

// Reads the list at `path` into `hash`: marks every target stale, adds the
// targets of this poller's share (Poller_Share; all without it) not yet held,
// keeps (with bits, oor and last_value) those named again, then frees those
// still stale. Returns the number of targets newly added, or -1 (table
// untouched) when the file cannot be opened or is not a regular file of at
// most 64 MiB. The rest of a line longer than 511 characters is discarded with
// a message naming the file and line.
int read_target_list(const char* path, TargetHash* hash);
