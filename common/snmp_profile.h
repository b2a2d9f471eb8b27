// SNMPv3 profiles: the format of the SNMP_Profiles file (one named set of USM
// credentials a line) and the "v3:NAME" reference a community field makes to one.
#pragma once

#include <string>
#include <vector>

enum class SnmpLevel { kNoAuthNoPriv, kAuthNoPriv, kAuthPriv };
enum class SnmpAuth { kNone, kMd5, kSha1, kSha224, kSha256, kSha384, kSha512 };
enum class SnmpPriv { kNone, kDes, kAes128, kAes192, kAes256, kAes192C, kAes256C };

// One profile. The passphrases are secrets: never printed, logged or stored.
struct SnmpProfile {
  std::string name;
  std::string user;
  SnmpLevel level = SnmpLevel::kNoAuthNoPriv;
  SnmpAuth auth = SnmpAuth::kNone;
  std::string auth_pass;
  SnmpPriv priv = SnmpPriv::kNone;
  std::string priv_pass;
  std::string context;
};

constexpr const char* kSnmpProfilePrefix = "v3:";  // a community field "v3:NAME"
constexpr size_t kSnmpProfileNameLimit = 32;
constexpr size_t kSnmpPassMin = 8;  // the USM's shortest passphrase
constexpr size_t kSnmpPassLimit = 255;
constexpr size_t kSnmpProfilesLimit = 1 << 20;  // bytes of the file

// Parses the whole `content` of a profiles file: one profile a line,
//   NAME user=USER level=noAuthNoPriv|authNoPriv|authPriv [auth=PROTO]
//        [authpass=PASS] [priv=PROTO] [privpass=PASS] [context=CONTEXT]
// words separated by blanks, '#' starting a comment line, blank lines
// skipped. Returns 0 with *out set, or -1 with the first fault and its line in
// *why (never a passphrase) and *out empty.
int parse_snmp_profiles(const std::string& content, std::vector<SnmpProfile>* out,
                        std::string* why);

// The profile name a community field refers to ("v3:NAME" gives "NAME"), or
// "" when the field is a plain community.
std::string snmp_profile_ref(const char* community);

// The profile of `name` in `profiles`, or nullptr.
const SnmpProfile* snmp_profile_find(const std::vector<SnmpProfile>& profiles,
                                     const std::string& name);

// 1 when `community` can be used with `profiles` loaded (`active`: the
// SNMP_Profiles file is in use): a plain community, or a reference to a
// profile of the set. Without a profiles file every community is plain.
int snmp_community_usable(const char* community, int active,
                          const std::vector<SnmpProfile>& profiles);

// The names of the file's protocols, as written there (e.g. "SHA-256", "AES-128").
const char* snmp_auth_name(SnmpAuth a);
const char* snmp_priv_name(SnmpPriv p);
