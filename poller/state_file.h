// State file format: the poller's last stored reading of each counter target,
// kept across a restart (State_File), as text with a magic line and a checksum.
//
// Layout (one line each, fields separated by one space; no field of a target
// line holds white space):
//   KELP poller state 1
//   written <unix seconds> share <K>/<N>          (0/0: no Poller_Share)
//   <host> <oid> <table> <interface id> <bits> <reading>   (one per target)
//   end <number of target lines> <checksum: 16 hex digits>
// The checksum is FNV-1a (64 bit) over every byte before the "end" line. A file
// that does not start with the magic line is foreign; one without its end line
// is truncated; anything else that does not fit (a bad line, a wrong count or
// checksum, bytes after the end line) is corrupt. Parsing is pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* kStateMagic = "KELP poller state 1";
constexpr size_t kStateFileLimit = 64 << 20;  // bytes read at most, as for a target list

// One counter target's reading: the identity it was taken for, and the value.
struct StateEntry {
  std::string host;
  std::string oid;
  std::string table;
  int32_t interface_id = 0;
  uint16_t bits = 0;
  uint64_t reading = 0;
};

struct SavedState {
  int64_t written = 0;  // unix seconds: when the poller held these readings
  uint32_t share_index = 0;
  uint32_t share_count = 0;
  std::vector<StateEntry> entries;
};

// What parse_state found.
enum class StateParse { kOk, kForeign, kTruncated, kCorrupt };

// The text of `state` in the layout above.
std::string format_state(const SavedState& state);

// Reads `text` into *out (cleared first). Returns kOk only for a whole file
// in the layout above; *out is then complete, else it must not be used.
StateParse parse_state(std::string_view text, SavedState* out);

// The words of the one message for a file that is not used: "not a state
// file", "truncated", "corrupt".
const char* state_parse_reason(StateParse result);

// FNV-1a, 64 bit, of `bytes`.
uint64_t state_checksum(std::string_view bytes);

// The key that names a target in a state file: host, oid, table, interface id
// and bits (the community is a secret and stays out of the file).
std::string state_key(std::string_view host, std::string_view oid, std::string_view table,
                      int32_t interface_id, uint16_t bits);

// Longest age in seconds of a state file whose readings are still used:
// 3 x Interval, and at least kStateAgeMin.
constexpr int64_t kStateAgeIntervals = 3;
constexpr int64_t kStateAgeMin = 60;
constexpr int64_t kStateClockSlack = 2;  // seconds a file may seem to be from the future
int64_t state_age_bound(uint32_t interval);

// 1 when a file written at `written` is used at `now` (unix seconds) with
// `interval`: not older than state_age_bound, not more than kStateClockSlack
// ahead of the clock.
int state_fresh(int64_t written, int64_t now, uint32_t interval);
