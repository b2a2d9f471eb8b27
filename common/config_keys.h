// Configuration keys: the table of every key kelp.conf may hold, with how its
// value is converted, the range it must fit and where it is stored.
//
// A new key is one row of kConfigKeys (config_keys.cpp): config_integer with
// its range for a whole number, config_real, config_text for a word the key
// checks itself, config_path for a path (the whole word), config_ignored for a key that is accepted
// and not used. Keys are matched without regard to case. A new key is never written into the
// default file (config_write writes the eleven settings it always has).
#pragma once

#include <climits>
#include <cstdint>

#include "common/config.h"

// How a key's value word is read.
enum class ConfigValue {
  kInteger,  // leading integer in `base`, saturating, then checked against [min, max]
  kReal,     // decimal floating-point number (no number gives 0)
  kText,     // the word itself, given to set_text
  kPath,     // the whole word (not cut to 20 characters), given to set_text
  kIgnored,  // accepted, the value is not used
};

struct ConfigKey {
  const char* name;
  ConfigValue kind;
  int base = 10;              // kInteger: 10, or 0 for a 0x / 0 prefix
  long long min = LLONG_MIN;  // kInteger: smallest accepted value
  long long max = LLONG_MAX;  // kInteger: largest accepted value
  void (*set_integer)(Config*, long long) = nullptr;
  void (*set_real)(Config*, double) = nullptr;
  // kText: stores the word; returns 0, or -1 when the key does not accept it.
  int (*set_text)(Config*, const char* word) = nullptr;
};

constexpr ConfigKey config_integer(const char* name, long long min, long long max,
                                   void (*set)(Config*, long long), int base = 10) {
  ConfigKey k{name, ConfigValue::kInteger};
  k.base = base;
  k.min = min;
  k.max = max;
  k.set_integer = set;
  return k;
}

constexpr ConfigKey config_real(const char* name, void (*set)(Config*, double)) {
  ConfigKey k{name, ConfigValue::kReal};
  k.set_real = set;
  return k;
}

constexpr ConfigKey config_text(const char* name, int (*set)(Config*, const char* word)) {
  ConfigKey k{name, ConfigValue::kText};
  k.set_text = set;
  return k;
}

// A path: set_text gets the whole value word, however long.
constexpr ConfigKey config_path(const char* name, int (*set)(Config*, const char* word)) {
  ConfigKey k{name, ConfigValue::kPath};
  k.set_text = set;
  return k;
}

constexpr ConfigKey config_ignored(const char* name) {
  return ConfigKey{name, ConfigValue::kIgnored};
}

// What applying one line did.
enum class ConfigApply {
  kApplied,     // the value is stored (or, for kIgnored, accepted)
  kUnknown,     // no key of that name
  kNoValue,     // a numeric or ignored key without a value word: nothing stored
  kOutOfRange,  // a whole number outside the key's range: nothing stored
  kInvalid,     // a text key refused the word: nothing stored
};

// The outcome of config_apply, with what the messages need.
struct ConfigApplyResult {
  ConfigApply status = ConfigApply::kApplied;
  const ConfigKey* key = nullptr;  // the row, when the key is known
  long long number = 0;            // kOutOfRange: the number read
};

// 1 when a value word of `whole_length` characters given to `key` is used
// cut to the reader's 20 characters (a text or real key whose word is longer),
// so that the cut is worth a message; 0 otherwise (numbers are read from the
// whole word, an ignored value is not used, a path key takes it whole).
int config_value_cut(const ConfigKey& key, size_t whole_length);

// The row of `name` (case folded), or nullptr.
const ConfigKey* config_find_key(const char* name);

// The leading integer of `word` in `base`: optional sign, digits, stopping at
// the first other character; no digits give 0; beyond 64 bits it saturates.
long long config_leading_integer(const char* word, int base);

// Applies one line's key and value word to `cfg`. `value` is the word as the
// reader cut it (at most 20 characters), which a text key stores; a number is
// read from `whole_value`, the uncut word, when given, and so is a path (kPath:
// State_File, DB_Pass_File). Without a value word
// (`value` nullptr) a text key gets "" and a numeric key is left as it is.
// Prints nothing: the caller reports what the result says.
ConfigApplyResult config_apply(Config* cfg, const char* key, const char* value,
                               const char* whole_value = nullptr);
