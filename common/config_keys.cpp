// Configuration keys: the key table and the one place a value is converted and
// checked against its range before it is stored.
#include "common/config_keys.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "common/text.h"

namespace {

constexpr long long kIntervalMax = INT32_MAX;  // seconds; 2^31-1
constexpr long long kUint16Max = UINT16_MAX;
constexpr long long kAsyncOidsMax = 1000;      // varbinds of one request
constexpr long long kAsyncInflightMax = 1000;  // one socket per agent in flight
constexpr long long kAsyncInsertRowsMax = 10000;

int config_set_db_field(char* field, const char* word) {
  copy_field(field, kDbFieldSize, word);
  return 0;
}

// "Engine": threads (the default) or async.
int config_set_engine(Config* c, const char* word) {
  if (strcasecmp(word, "threads") == 0) {
    c->Engine = kEngineThreads;
  } else if (strcasecmp(word, "async") == 0) {
    c->Engine = kEngineAsync;
  } else {
    return -1;
  }
  return 0;
}

// "Async_Sizing": fixed (the default) or adaptive.
int config_set_sizing(Config* c, const char* word) {
  if (strcasecmp(word, "fixed") == 0) {
    c->Async_Sizing = kSizingFixed;
  } else if (strcasecmp(word, "adaptive") == 0) {
    c->Async_Sizing = kSizingAdaptive;
  } else {
    return -1;
  }
  return 0;
}

// "State_File": an absolute path that fits the field.
int config_set_state_file(Config* c, const char* word) {
  if (word[0] != '/' || strlen(word) >= sizeof c->State_File) return -1;
  copy_field(c->State_File, word);
  return 0;
}

// "Status_Table": a table name of 1 to 63 characters.
int config_set_status_table(Config* c, const char* word) {
  if (word[0] == '\0' || strlen(word) >= sizeof c->Status_Table) return -1;
  copy_field(c->Status_Table, word);
  return 0;
}

// "Reset_Check": no (the default) or yes.
int config_set_reset_check(Config* c, const char* word) {
  if (strcasecmp(word, "no") == 0) {
    c->Reset_Check = 0;
  } else if (strcasecmp(word, "yes") == 0) {
    c->Reset_Check = 1;
  } else {
    return -1;
  }
  return 0;
}

// Every key, in the order they are matched.
const ConfigKey kConfigKeys[] = {
    config_integer("Interval", 0, kIntervalMax,
                   [](Config* c, long long v) { c->Interval = static_cast<uint32_t>(v); }),
    config_real("HighSkewSlop",
                [](Config* c, double v) { c->HighSkewSlop = static_cast<float>(v); }),
    config_real("LowSkewSlop", [](Config* c, double v) { c->LowSkewSlop = static_cast<float>(v); }),
    config_integer("SNMP_Ver", 0, kUint16Max,
                   [](Config* c, long long v) { c->SNMP_Ver = static_cast<uint16_t>(v); }),
    config_integer("SNMP_Port", 1, kUint16Max,
                   [](Config* c, long long v) { c->SNMP_Port = static_cast<uint16_t>(v); }),
    config_integer("Threads", 0, kUint16Max,
                   [](Config* c, long long v) { c->Threads = static_cast<uint16_t>(v); }),
    config_text("DB_Host",
                [](Config* c, const char* w) { return config_set_db_field(c->DB_Host, w); }),
    config_text("DB_Database",
                [](Config* c, const char* w) { return config_set_db_field(c->DB_Database, w); }),
    config_text("DB_User",
                [](Config* c, const char* w) { return config_set_db_field(c->DB_User, w); }),
    config_text("DB_Pass",
                [](Config* c, const char* w) { return config_set_db_field(c->DB_Pass, w); }),
    // A password of any length, from a file (not written into a default file).
    config_path("DB_Pass_File",
                [](Config* c, const char* w) {
                  c->DB_Pass_File = w;
                  return 0;
                }),
    // The SNMPv3 profiles file (not written into a default file).
    config_path("SNMP_Profiles",
                [](Config* c, const char* w) {
                  c->SNMP_Profiles = w;
                  return 0;
                }),
    config_ignored("Update_desc"),
    config_integer(
        "OutOfRange", LLONG_MIN, LLONG_MAX,
        [](Config* c, long long v) { c->OutOfRange = static_cast<int64_t>(v); }, 0),
    // The poll engine and the asynchronous engine's bounds.
    config_text("Engine", config_set_engine),
    config_integer("Async_OIDs", 1, kAsyncOidsMax,
                   [](Config* c, long long v) { c->Async_OIDs = static_cast<uint16_t>(v); }),
    config_integer("Async_Inflight", 1, kAsyncInflightMax,
                   [](Config* c, long long v) { c->Async_Inflight = static_cast<uint16_t>(v); }),
    config_integer(
        "Async_AgentInflight", 1, kAsyncInflightMax,
        [](Config* c, long long v) { c->Async_AgentInflight = static_cast<uint16_t>(v); }),
    config_integer("Async_InsertRows", 1, kAsyncInsertRowsMax,
                   [](Config* c, long long v) { c->Async_InsertRows = static_cast<uint16_t>(v); }),
    config_text("Async_Sizing", config_set_sizing),
    config_text(
        "Poller_Share",
        [](Config* c, const char* w) { return parse_share(w, &c->share_index, &c->share_count); }),
    // The poller's state file: its last stored readings, kept across a restart.
    config_path("State_File", config_set_state_file),
    // The poller's status table: each round's outcome per agent and target.
    config_path("Status_Table", config_set_status_table),
    // Counters reset by an agent's restart or a counter clear are not wraps.
    config_text("Reset_Check", config_set_reset_check),
};

}  // namespace

const ConfigKey* config_find_key(const char* name) {
  for (const ConfigKey& k : kConfigKeys) {
    if (strcasecmp(name, k.name) == 0) return &k;
  }
  return nullptr;
}

int config_value_cut(const ConfigKey& key, size_t whole_length) {
  const bool cut_kind = key.kind == ConfigValue::kText || key.kind == ConfigValue::kReal;
  return cut_kind && whole_length > kConfigWordLimit ? 1 : 0;
}

long long config_leading_integer(const char* word, int base) {
  return strtoll(word, nullptr, base);
}

ConfigApplyResult config_apply(Config* cfg, const char* key, const char* value,
                               const char* whole_value) {
  ConfigApplyResult res;
  res.key = config_find_key(key);
  if (res.key == nullptr) {
    res.status = ConfigApply::kUnknown;
    return res;
  }
  const ConfigKey& k = *res.key;
  if (k.kind == ConfigValue::kText) {
    res.status = k.set_text(cfg, value != nullptr ? value : "") == 0 ? ConfigApply::kApplied
                                                                     : ConfigApply::kInvalid;
    return res;
  }
  if (k.kind == ConfigValue::kPath) {
    const char* word = whole_value != nullptr ? whole_value : value;
    res.status = k.set_text(cfg, word != nullptr ? word : "") == 0 ? ConfigApply::kApplied
                                                                   : ConfigApply::kInvalid;
    return res;
  }
  if (value == nullptr) {
    res.status = ConfigApply::kNoValue;
    return res;
  }
  if (k.kind == ConfigValue::kReal) {
    k.set_real(cfg, strtod(value, nullptr));
  } else if (k.kind == ConfigValue::kInteger) {
    res.number = config_leading_integer(whole_value != nullptr ? whole_value : value, k.base);
    if (res.number < k.min || res.number > k.max) {
      res.status = ConfigApply::kOutOfRange;
      return res;
    }
    k.set_integer(cfg, res.number);
  }
  return res;
}
