// SNMPv3 profiles: the parser of the SNMP_Profiles file and the community
// field's reference to a profile.
#include "common/snmp_profile.h"

#include <cstring>
#include <sstream>

namespace {

// Turns the text of the profiles file into SnmpProfile values, all or none, and resolves community
// fields against them. For each line, parse_snmp_profiles has profile_line take the name,
// profile_word sort the remaining words into a ProfileWords, and profile_build check them together
// and fill the profile. Faults travel up as strings, where an empty one means success, and the
// line number is added at the top. The same protocol tables serve parsing and the reverse lookups.
// Nothing is kept between calls; the caller owns the profile list.
struct AuthName {
  const char* name;
  SnmpAuth auth;
};
// "SHA" and "SHA-1" are two spellings of one value. snmp_auth_name skips "SHA" and returns the
// first other match, so a further alias must come after the name to be shown.
constexpr AuthName kAuthNames[] = {
    {"MD5", SnmpAuth::kMd5},        {"SHA", SnmpAuth::kSha1},       {"SHA-1", SnmpAuth::kSha1},
    {"SHA-224", SnmpAuth::kSha224}, {"SHA-256", SnmpAuth::kSha256}, {"SHA-384", SnmpAuth::kSha384},
    {"SHA-512", SnmpAuth::kSha512},
};

struct PrivName {
  const char* name;
  SnmpPriv priv;
};
constexpr PrivName kPrivNames[] = {
    {"DES", SnmpPriv::kDes},          {"AES", SnmpPriv::kAes128},
    {"AES-128", SnmpPriv::kAes128},   {"AES-192", SnmpPriv::kAes192},
    {"AES-256", SnmpPriv::kAes256},   {"AES-192C", SnmpPriv::kAes192C},
    {"AES-256C", SnmpPriv::kAes256C},
};

struct LevelName {
  const char* name;
  SnmpLevel level;
};
constexpr LevelName kLevelNames[] = {
    {"noAuthNoPriv", SnmpLevel::kNoAuthNoPriv},
    {"authNoPriv", SnmpLevel::kAuthNoPriv},
    {"authPriv", SnmpLevel::kAuthPriv},
};

// '=' is not allowed, so a line that forgets its name and begins with "user=bob" is refused here
// instead of yielding a profile of that name.
int profile_name_ok(const std::string& name) {
  if (name.empty() || name.size() > kSnmpProfileNameLimit) return 0;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return 0;
  }
  return 1;
}

// The words of one profile line that are not its name, as they were given.
struct ProfileWords {
  std::string user, level, auth, authpass, priv, privpass, context;
  // profile_word refuses empty values, so a set flag also means that the string beside it is not
  // empty.
  bool has_auth = false, has_authpass = false, has_priv = false, has_privpass = false;
  bool has_user = false, has_level = false, has_context = false;
};

// Stores one "key=value" word; returns "" or the fault (never a value).
std::string profile_word(const std::string& word, ProfileWords* w) {
  // The first '=' splits the word, so a value may hold more of them: "context=a=b" gives the key
  // "context" and the value "a=b".
  const size_t eq = word.find('=');
  if (eq == std::string::npos) return "\"" + word + "\" is not KEY=VALUE";
  const std::string key = word.substr(0, eq);
  const std::string value = word.substr(eq + 1);
  struct Slot {
    const char* key;
    std::string* value;
    bool* seen;
  };
  // A new key needs its string and flag in ProfileWords and an entry here.
  const Slot slots[] = {
      {"user", &w->user, &w->has_user},          {"level", &w->level, &w->has_level},
      {"auth", &w->auth, &w->has_auth},          {"authpass", &w->authpass, &w->has_authpass},
      {"priv", &w->priv, &w->has_priv},          {"privpass", &w->privpass, &w->has_privpass},
      {"context", &w->context, &w->has_context},
  };
  for (const Slot& s : slots) {
    if (key != s.key) continue;
    if (*s.seen) return "key " + key + " given twice";
    if (value.empty()) return "key " + key + " without a value";
    *s.seen = true;
    *s.value = value;
    return "";
  }
  return "unknown key \"" + key + "\"";
}

// Both bounds are allowed: 8 and 255 bytes pass, 7 and 256 do not. The message gives the key and
// the bounds, not the passphrase.
std::string pass_fault(const char* key, const std::string& pass) {
  if (pass.size() < kSnmpPassMin || pass.size() > kSnmpPassLimit) {
    return std::string(key) + " must be " + std::to_string(kSnmpPassMin) + " to " +
           std::to_string(kSnmpPassLimit) + " characters";
  }
  return "";
}

// The profile of the checked words; returns "" or the fault.
std::string profile_build(const ProfileWords& w, SnmpProfile* p) {
  if (!w.has_user) return "no user=";
  if (!w.has_level) return "no level=";
  p->user = w.user;
  p->context = w.context;
  bool level_known = false;
  for (const LevelName& l : kLevelNames) {
    if (w.level == l.name) {
      p->level = l.level;
      level_known = true;
    }
  }
  if (!level_known) return "unknown level \"" + w.level + "\" (noAuthNoPriv, authNoPriv, authPriv)";
  const bool wants_auth = p->level != SnmpLevel::kNoAuthNoPriv;
  const bool wants_priv = p->level == SnmpLevel::kAuthPriv;
  // The first test catches an incomplete pair where one is needed. The second is for a lone key
  // where none is allowed: with noAuthNoPriv and only auth=MD5, the first compares false with
  // false and lets it through.
  if (wants_auth != (w.has_auth && w.has_authpass) ||
      (!wants_auth && (w.has_auth || w.has_authpass))) {
    return wants_auth ? "level " + w.level + " needs auth= and authpass="
                      : "level " + w.level + " takes no auth= or authpass=";
  }
  if (wants_priv != (w.has_priv && w.has_privpass) ||
      (!wants_priv && (w.has_priv || w.has_privpass))) {
    return wants_priv ? "level " + w.level + " needs priv= and privpass="
                      : "level " + w.level + " takes no priv= or privpass=";
  }
  if (wants_auth) {
    // No entry of kAuthNames maps to kNone, so kNone still standing after the loop means that the
    // name was not found.
    p->auth = SnmpAuth::kNone;
    for (const AuthName& a : kAuthNames) {
      if (w.auth == a.name) p->auth = a.auth;
    }
    if (p->auth == SnmpAuth::kNone) {
      return "unknown auth \"" + w.auth + "\" (MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512)";
    }
    if (std::string f = pass_fault("authpass", w.authpass); !f.empty()) return f;
    p->auth_pass = w.authpass;
  }
  // Without privacy the fields keep the defaults of SnmpProfile: kNone and an empty passphrase.
  if (wants_priv) {
    p->priv = SnmpPriv::kNone;
    for (const PrivName& n : kPrivNames) {
      if (w.priv == n.name) p->priv = n.priv;
    }
    if (p->priv == SnmpPriv::kNone) {
      return "unknown priv \"" + w.priv + "\" (DES, AES-128, AES-192, AES-256, AES-192C, AES-256C)";
    }
    if (std::string f = pass_fault("privpass", w.privpass); !f.empty()) return f;
    p->priv_pass = w.privpass;
  }
  return "";
}

// Parses one line that holds words; returns "" or the fault.
std::string profile_line(const std::string& line, const std::vector<SnmpProfile>& seen,
                         SnmpProfile* p) {
  // Extraction splits at white space and knows no quoting, so no value can contain a blank.
  std::istringstream in(line);
  std::string word;
  in >> p->name;
  if (!profile_name_ok(p->name)) {
    return "the profile name must be 1 to " + std::to_string(kSnmpProfileNameLimit) +
           " letters, digits, '-', '_' or '.'";
  }
  // `seen` holds the profiles of the earlier lines; names that differ only in case count as
  // different.
  if (snmp_profile_find(seen, p->name) != nullptr) return "profile " + p->name + " given twice";
  ProfileWords w;
  while (in >> word) {
    if (std::string f = profile_word(word, &w); !f.empty()) return f;
  }
  return profile_build(w, p);
}

}  // namespace

int parse_snmp_profiles(const std::string& content, std::vector<SnmpProfile>* out,
                        std::string* why) {
  // Cleared before any check, and filled only after the last line has passed, so that a failure
  // leaves no partial list behind.
  out->clear();
  std::vector<SnmpProfile> profiles;
  if (content.find('\0') != std::string::npos) {
    *why = "it holds a NUL byte";
    return -1;
  }
  std::istringstream in(content);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    // Counted before the skips below, so that blank and comment lines are included in the number a
    // message gives.
    line_no++;
    // For files with CRLF line ends: a blank line would otherwise be "\r", pass the blank test
    // below and fail as a bad profile name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // '#' starts a comment only as the first non-blank character; in "context=a#b" it is part of
    // the value.
    if (first == std::string::npos || line[first] == '#') continue;
    SnmpProfile p;
    if (std::string f = profile_line(line, profiles, &p); !f.empty()) {
      *why = "line " + std::to_string(line_no) + ": " + f;
      return -1;
    }
    profiles.push_back(std::move(p));
  }
  *out = std::move(profiles);
  return 0;
}

std::string snmp_profile_ref(const char* community) {
  const size_t n = strlen(kSnmpProfilePrefix);
  if (strncmp(community, kSnmpProfilePrefix, n) != 0) return "";
  return community + n;
}

// The pointer refers to an element of `profiles` and is valid only until that vector is changed or
// destroyed.
const SnmpProfile* snmp_profile_find(const std::vector<SnmpProfile>& profiles,
                                     const std::string& name) {
  for (const SnmpProfile& p : profiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

int snmp_community_usable(const char* community, int active,
                          const std::vector<SnmpProfile>& profiles) {
  if (!active) return 1;
  const size_t n = strlen(kSnmpProfilePrefix);
  // The prefix is tested here because snmp_profile_ref returns "" both for a plain community and
  // for a bare "v3:". Here a bare "v3:" goes on to the lookup with an empty name, which the parser
  // accepts for no profile, and so is unusable.
  if (strncmp(community, kSnmpProfilePrefix, n) != 0) return 1;
  return snmp_profile_find(profiles, community + n) != nullptr ? 1 : 0;
}

const char* snmp_auth_name(SnmpAuth a) {
  for (const AuthName& n : kAuthNames) {
    // Skips the short alias, so kSha1 gives "SHA-1". kNone has no entry and ends as "none".
    if (n.auth == a && strcmp(n.name, "SHA") != 0) return n.name;
  }
  return "none";
}

const char* snmp_priv_name(SnmpPriv p) {
  for (const PrivName& n : kPrivNames) {
    // Skips the alias here too: kAes128 gives "AES-128".
    if (n.priv == p && strcmp(n.name, "AES") != 0) return n.name;
  }
  return "none";
}
