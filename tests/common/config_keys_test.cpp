// Tests of the configuration key table: what config_apply decides for a key and
// its value word, without any file.
#include "common/config_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the decisions of the key table directly, by handing config_apply a key and a value word
// and looking at the status, the number reported and the field stored. Other cases cover which
// keys report a cut value, and the difference between the value word, kept to 20 characters, and
// the whole word passed as an optional last argument. The last test pins the reading of a leading
// integer.
TEST(ConfigApply, Decisions) {
  struct ApplyCase {
    const char* key;
    const char* value;  // nullptr: no value word
    ConfigApply status;
    long long number;   // the number read, for kOutOfRange
  };
  // The numeric rows lie just outside the limits: 2147483648 is one above the largest 32-bit
  // signed number. In 16 bits 65537 would turn into 1 and 65538 into 2, both acceptable settings,
  // so the range has to be tested before the value is narrowed.
  const ApplyCase cases[] = {
      {"Interval", "60", ConfigApply::kApplied, 0},
      {"iNtErVaL", "60", ConfigApply::kApplied, 0},
      {"Interval", nullptr, ConfigApply::kNoValue, 0},
      {"Interval", "-1", ConfigApply::kOutOfRange, -1},
      {"Interval", "2147483648", ConfigApply::kOutOfRange, 2147483648LL},
      {"SNMP_Port", "0", ConfigApply::kOutOfRange, 0},
      {"SNMP_Port", "65536", ConfigApply::kOutOfRange, 65536},
      {"Threads", "65537", ConfigApply::kOutOfRange, 65537},
      {"SNMP_Ver", "65538", ConfigApply::kOutOfRange, 65538},
      {"OutOfRange", "-99999999999999999999", ConfigApply::kApplied, 0},
      {"HighSkewSlop", "abc", ConfigApply::kApplied, 0},
      {"DB_Pass", nullptr, ConfigApply::kApplied, 0},
      {"Update_desc", "yes", ConfigApply::kApplied, 0},
      {"Update_desc", nullptr, ConfigApply::kNoValue, 0},
      {"Foo", "1", ConfigApply::kUnknown, 0},
      {"Interval60", nullptr, ConfigApply::kUnknown, 0},
      {"State_File", "/var/lib/kelp/kelppoll.state", ConfigApply::kApplied, 0},
      {"State_File", "kelppoll.state", ConfigApply::kInvalid, 0},  // relative
      {"State_File", nullptr, ConfigApply::kInvalid, 0},
      {"Status_Table", "poll_status_with_a_name_longer_than_twenty", ConfigApply::kApplied, 0},
      {"Status_Table", "a123456789b123456789c123456789d123456789e123456789f123456789g123",
       ConfigApply::kInvalid, 0},  // 64 characters
      {"Status_Table", nullptr, ConfigApply::kInvalid, 0},
  };
  for (const ApplyCase& c : cases) {
    // A fresh configuration for each row lets the checks below compare with the defaults.
    Config cfg;
    config_defaults(&cfg);
    const ConfigApplyResult res = config_apply(&cfg, c.key, c.value);
    EXPECT_EQ(res.status, c.status) << c.key << " " << (c.value ? c.value : "(none)");
    if (c.status == ConfigApply::kOutOfRange) {
      EXPECT_EQ(res.number, c.number) << c.key;
      EXPECT_EQ(cfg.Interval, 300u) << c.key;  // nothing stored
      EXPECT_EQ(cfg.SNMP_Port, 161) << c.key;
      EXPECT_EQ(cfg.Threads, 5) << c.key;
      EXPECT_EQ(cfg.SNMP_Ver, 2) << c.key;
    }
    // The result carries the table entry for every status but kUnknown, so a caller can name the
    // key in its message.
    EXPECT_EQ(res.key == nullptr, c.status == ConfigApply::kUnknown) << c.key;
  }
}

TEST(ConfigApply, ValueCutIsReportedForTheKeysThatUseTheCutWord) {
  struct CutCase {
    const char* key;
    size_t length;
    int cut;
  };
  // The limit is 20 characters: a DB_Pass of 20 is whole and one of 21 is cut. Whole numbers,
  // paths and the unused Update_desc report no cut at any length listed here.
  const CutCase cases[] = {
      {"DB_Pass", 20, 0},    {"DB_Pass", 21, 1},      {"DB_Host", 36, 1},
      {"Engine", 21, 1},     {"HighSkewSlop", 21, 1}, {"Interval", 40, 0},
      {"OutOfRange", 40, 0}, {"Update_desc", 40, 0},  {"DB_Pass_File", 200, 0},
  };
  for (const CutCase& c : cases) {
    const ConfigKey* key = config_find_key(c.key);
    // Stops the test before a missing key would be dereferenced below.
    ASSERT_NE(key, nullptr) << c.key;
    EXPECT_EQ(config_value_cut(*key, c.length), c.cut) << c.key << " " << c.length;
  }
}

TEST(ConfigApply, PathKeyTakesTheUncutWord) {
  Config cfg;
  config_defaults(&cfg);
  const std::string path = "/run/credentials/kelppoll.service/kelp.pass";
  const ConfigApplyResult res =
      config_apply(&cfg, "db_pass_file", path.substr(0, 20).c_str(), path.c_str());
  EXPECT_EQ(res.status, ConfigApply::kApplied);
  EXPECT_EQ(cfg.DB_Pass_File, path);
}

TEST(ConfigApply, StoresEachKindInItsField) {
  Config cfg;
  config_defaults(&cfg);
  config_apply(&cfg, "Interval", "60");
  config_apply(&cfg, "SNMP_Port", "65535");
  // The prefix selects base 16, so 0x10 is stored as 16.
  config_apply(&cfg, "OutOfRange", "0x10");
  config_apply(&cfg, "LowSkewSlop", "0.25");
  config_apply(&cfg, "DB_User", "kelp");
  // The short word alone would be far above the limit of 65535 and refused; 3 can only come from
  // the last argument.
  config_apply(&cfg, "Threads", "12345678901234567890", "3");  // the whole word decides
  EXPECT_EQ(cfg.Interval, 60u);
  EXPECT_EQ(cfg.SNMP_Port, 65535);
  EXPECT_EQ(cfg.OutOfRange, 16);
  EXPECT_FLOAT_EQ(cfg.LowSkewSlop, 0.25f);
  EXPECT_STREQ(cfg.DB_User, "kelp");
  EXPECT_EQ(cfg.Threads, 3);
}

// A path is stored whole, not cut to the 20 characters of a value word, and
// one that does not fit its field is refused rather than cut.
TEST(ConfigApply, StateFileTakesTheWholeWord) {
  Config cfg;
  config_defaults(&cfg);
  EXPECT_STREQ(cfg.State_File, "");
  const std::string path = "/var/lib/kelp/a-rather-long-name/kelppoll.state";
  EXPECT_EQ(config_apply(&cfg, "State_File", path.substr(0, 20).c_str(), path.c_str()).status,
            ConfigApply::kApplied);
  EXPECT_EQ(cfg.State_File, path);
  // With the slash this is kConfigPathSize + 1 characters. The cut word "/x" would be a valid
  // path, so the refusal must come from the whole word.
  const std::string too_long = "/" + std::string(kConfigPathSize, 'x');
  EXPECT_EQ(config_apply(&cfg, "State_File", "/x", too_long.c_str()).status, ConfigApply::kInvalid);
  EXPECT_EQ(cfg.State_File, path) << "nothing stored";
}

TEST(ConfigLeadingInteger, Table) {
  // Digits are read up to the first other character, no digits give 0, and a number too large
  // stops at LLONG_MAX instead of wrapping.
  const std::pair<const char*, long long> cases[] = {
      {"45s", 45}, {"x", 0}, {"-7", -7}, {"+7", 7}, {"99999999999999999999", LLONG_MAX}};
  for (const auto& [word, want] : cases) EXPECT_EQ(config_leading_integer(word, 10), want) << word;
}

}  // namespace
