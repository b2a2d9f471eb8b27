// State file format: writing and checking the text of a state file, and the
// age rule for its readings.
#include "poller/state_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns a SavedState into the text of a state file and back, and judges whether a file's age still
// allows its use. format_state builds the text line by line and seals it with a checksum of
// everything before the end line. parse_state walks the same lines in order and hands each to a
// strict helper that returns 0 or -1; a single refusal makes the whole file corrupt. Nothing here
// touches the disk or keeps state between calls.
constexpr size_t kNumberSize = 32;
constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

// Splits `line` at single spaces.
std::vector<std::string_view> state_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t from = 0;
  for (;;) {
    const size_t at = line.find(' ', from);
    // Two spaces in a row give an empty word: "a  b" yields three words, so stray spaces fail the
    // callers' word counts.
    words.push_back(line.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return words;
    from = at + 1;
  }
}

// An unsigned decimal number of at most 20 digits within [0, max].
int state_unsigned(std::string_view word, uint64_t max, uint64_t* out) {
  // UINT64_MAX has 20 digits, and the limit also leaves room for the terminating zero in text.
  if (word.empty() || word.size() > 20) return -1;
  for (char c : word) {
    if (c < '0' || c > '9') return -1;
  }
  // Each number has one spelling: "0" passes, "007" does not.
  if (word.size() > 1 && word[0] == '0') return -1;
  char text[kNumberSize] = {};
  word.copy(text, word.size());
  // strtoull reports overflow through errno and does not clear it on success, so an old value
  // would look like a failure.
  errno = 0;
  const unsigned long long v = strtoull(text, nullptr, 10);
  if (errno != 0 || v > max) return -1;
  *out = v;
  return 0;
}

// A signed decimal number (optional "-") within int32_t.
int state_int32(std::string_view word, int32_t* out) {
  const bool negative = !word.empty() && word[0] == '-';
  uint64_t v = 0;
  // The magnitude is read unsigned with a limit one higher for negatives, so -2147483648 passes
  // and 2147483648 does not.
  if (state_unsigned(negative ? word.substr(1) : word, negative ? 2147483648ULL : INT32_MAX, &v) !=
      0) {
    return -1;
  }
  if (negative && v == 0) return -1;  // "-0": each id has one form
  *out = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return 0;
}

// "written <seconds> share <K>/<N>"
int state_header(std::string_view line, SavedState* out) {
  const std::vector<std::string_view> w = state_words(line);
  if (w.size() != 4 || w[0] != "written" || w[2] != "share") return -1;
  uint64_t written = 0, k = 0, n = 0;
  const size_t slash = w[3].find('/');
  // The slash must be known to exist before the word is cut at it. In "1/2/3" the second half is
  // "2/3", which state_unsigned refuses.
  if (state_unsigned(w[1], INT64_MAX, &written) != 0 || slash == std::string_view::npos ||
      state_unsigned(w[3].substr(0, slash), UINT32_MAX, &k) != 0 ||
      state_unsigned(w[3].substr(slash + 1), UINT32_MAX, &n) != 0) {
    return -1;
  }
  out->written = static_cast<int64_t>(written);
  out->share_index = static_cast<uint32_t>(k);
  out->share_count = static_cast<uint32_t>(n);
  return 0;
}

// "<host> <oid> <table> <id> <bits> <reading>"
int state_entry(std::string_view line, StateEntry* e) {
  const std::vector<std::string_view> w = state_words(line);
  if (w.size() != 6 || w[0].empty() || w[1].empty() || w[2].empty()) return -1;
  uint64_t bits = 0;
  // The fields of *e may be partly set when a later one fails; parse_state then drops the entry.
  if (state_int32(w[3], &e->interface_id) != 0 || state_unsigned(w[4], UINT16_MAX, &bits) != 0 ||
      bits == 0 || state_unsigned(w[5], UINT64_MAX, &e->reading) != 0) {
    return -1;
  }
  e->host = std::string(w[0]);
  e->oid = std::string(w[1]);
  e->table = std::string(w[2]);
  e->bits = static_cast<uint16_t>(bits);
  return 0;
}

// "end <count> <checksum>" against the entries read and the bytes before it.
int state_end(std::string_view line, size_t entries, std::string_view body) {
  const std::vector<std::string_view> w = state_words(line);
  uint64_t count = 0;
  if (w.size() != 3 || w[0] != "end" || state_unsigned(w[1], SIZE_MAX, &count) != 0 ||
      count != entries || w[2].size() != 16) {
    return -1;
  }
  char expected[kNumberSize];
  // The comparison is by text, so the checksum must be in lower case and padded with zeros.
  snprintf(expected, sizeof expected, "%016" PRIx64, state_checksum(body));
  return w[2] == expected ? 0 : -1;
}

}  // namespace

uint64_t state_checksum(std::string_view bytes) {
  uint64_t h = kFnvOffset;
  // The bytes must be unsigned: a negative char would be sign-extended and change the upper bits
  // of h as well.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

// The key is both the start of a target line in the file and the lookup key of apply_saved_state,
// so changing its form changes the file format.
std::string state_key(std::string_view host, std::string_view oid, std::string_view table,
                      int32_t interface_id, uint16_t bits) {
  std::string key;
  // The 24 spare bytes cover four spaces, an id of up to 11 characters and up to 5 digits of bits.
  key.reserve(host.size() + oid.size() + table.size() + 24);
  key.append(host).append(" ").append(oid).append(" ").append(table);
  key.append(" ").append(std::to_string(interface_id)).append(" ").append(std::to_string(bits));
  return key;
}

std::string format_state(const SavedState& state) {
  std::string text = std::string(kStateMagic) + "\n";
  // Holds numbers and fixed words only; names of any length reach the text through state_key and
  // cannot be cut here.
  char line[128];
  snprintf(line, sizeof line, "written %" PRId64 " share %" PRIu32 "/%" PRIu32 "\n", state.written,
           state.share_index, state.share_count);
  text += line;
  for (const StateEntry& e : state.entries) {
    text += state_key(e.host, e.oid, e.table, e.interface_id, e.bits);
    snprintf(line, sizeof line, " %" PRIu64 "\n", e.reading);
    text += line;
  }
  // The checksum is taken before this line is appended, which matches the bytes parse_state passes
  // to state_end.
  snprintf(line, sizeof line, "end %zu %016" PRIx64 "\n", state.entries.size(),
           state_checksum(text));
  text += line;
  return text;
}

StateParse parse_state(std::string_view text, SavedState* out) {
  *out = SavedState();
  const std::string magic = std::string(kStateMagic) + "\n";
  if (text.substr(0, magic.size()) != magic) {
    // A file cut inside its magic line is a truncated one of ours.
    const bool cut = !text.empty() && magic.compare(0, text.size(), text) == 0;
    return cut ? StateParse::kTruncated : StateParse::kForeign;
  }
  size_t at = magic.size();
  bool header = false;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return StateParse::kTruncated;  // a line cut short
    const std::string_view line = text.substr(at, nl - at);
    if (!header) {
      if (state_header(line, out) != 0) return StateParse::kCorrupt;
      header = true;
    } else if (line.substr(0, 4) == "end " && state_words(line).size() == 3) {
      // A target whose host is "end" has six words, so it does not come here but is read as an
      // entry.
      if (state_end(line, out->entries.size(), text.substr(0, at)) != 0 || nl + 1 != text.size()) {
        return StateParse::kCorrupt;
      }
      return StateParse::kOk;
    } else {
      StateEntry e;
      if (state_entry(line, &e) != 0) return StateParse::kCorrupt;
      out->entries.push_back(std::move(e));
    }
    at = nl + 1;
  }
  // All lines were whole but no end line came, as when the file stops after its header.
  return StateParse::kTruncated;
}

const char* state_parse_reason(StateParse result) {
  switch (result) {
    case StateParse::kOk:
      return "ok";
    case StateParse::kForeign:
      return "not a state file";
    case StateParse::kTruncated:
      return "truncated";
    case StateParse::kCorrupt:
      return "corrupt";
  }
  return "corrupt";
}

int64_t state_age_bound(uint32_t interval) {
  // The product is formed in 64 bits. An interval of 10 gives 30 and is raised to 60; 300 gives
  // 900.
  const int64_t bound = kStateAgeIntervals * static_cast<int64_t>(interval);
  return bound > kStateAgeMin ? bound : kStateAgeMin;
}

int state_fresh(int64_t written, int64_t now, uint32_t interval) {
  // Both limits are inclusive: with interval 300, a file written at 1000 is used from 998 to 1900.
  return written <= now + kStateClockSlack && now - written <= state_age_bound(interval);
}
