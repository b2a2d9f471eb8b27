// Tests of the SNMPv3 profiles file's format and of the community field's
// reference to a profile; faults never show a passphrase.
#include "common/snmp_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds whole profile texts to parse_snmp_profiles, which returns 0 and fills the vector, or
// returns -1 with a reason and leaves the vector empty. The accepted cases check each field of the
// parsed profiles and each protocol name, and the refused cases check the reason's wording. The
// last test parses one profile and hands the vector to snmp_community_usable, which decides
// whether a community field that points to a profile can be used.
TEST(ParseSnmpProfiles, AcceptedLines) {
  // Eight lines give five profiles, because the comment line, the empty line and the line of
  // blanks are skipped. The last line puts authpass before auth, so the order of keys is free.
  const std::string content =
      "# core routers\n"
      "\n"
      "  \t\n"
      "plain user=monitor level=noAuthNoPriv\n"
      "signed user=kelp level=authNoPriv auth=SHA-256 authpass=12345678\n"
      "sealed user=kelp level=authPriv auth=SHA-512 authpass=a-longer-pass priv=AES-256 "
      "privpass=p=with=eq context=vrf-blue\r\n"
      "old.one user=u level=authPriv auth=MD5 authpass=12345678 priv=DES privpass=87654321\n"
      "sha1 user=u level=authNoPriv authpass=12345678 auth=SHA\n";
  std::vector<SnmpProfile> p;
  std::string why;
  // A failed parse or a wrong count must stop the test here, since the lines below index p[0] to
  // p[4].
  ASSERT_EQ(parse_snmp_profiles(content, &p, &why), 0) << why;
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].name, "plain");
  EXPECT_EQ(p[0].user, "monitor");
  EXPECT_EQ(p[0].level, SnmpLevel::kNoAuthNoPriv);
  EXPECT_EQ(p[0].auth, SnmpAuth::kNone);
  EXPECT_EQ(p[1].level, SnmpLevel::kAuthNoPriv);
  EXPECT_EQ(p[1].auth, SnmpAuth::kSha256);
  EXPECT_EQ(p[1].auth_pass, "12345678");
  EXPECT_EQ(p[1].priv, SnmpPriv::kNone);
  EXPECT_EQ(p[2].level, SnmpLevel::kAuthPriv);
  EXPECT_EQ(p[2].auth, SnmpAuth::kSha512);
  EXPECT_EQ(p[2].priv, SnmpPriv::kAes256);
  // Only the first '=' of a word parts key from value, so privpass=p=with=eq keeps the later ones.
  EXPECT_EQ(p[2].priv_pass, "p=with=eq");
  // The context is the last value before "\r\n", so an exact match also shows that the carriage
  // return is not taken into it.
  EXPECT_EQ(p[2].context, "vrf-blue");
  EXPECT_EQ(p[3].auth, SnmpAuth::kMd5);
  EXPECT_EQ(p[3].priv, SnmpPriv::kDes);
  EXPECT_EQ(p[4].auth, SnmpAuth::kSha1);
}

TEST(ParseSnmpProfiles, ProtocolNames) {
  // SHA and SHA-1 are two spellings of the same protocol and must give the same value.
  const struct {
    const char* auth;
    SnmpAuth want;
  } auths[] = {{"MD5", SnmpAuth::kMd5},       {"SHA", SnmpAuth::kSha1},
               {"SHA-1", SnmpAuth::kSha1},    {"SHA-224", SnmpAuth::kSha224},
               {"SHA-256", SnmpAuth::kSha256}, {"SHA-384", SnmpAuth::kSha384},
               {"SHA-512", SnmpAuth::kSha512}};
  for (const auto& c : auths) {
    std::vector<SnmpProfile> p;
    std::string why;
    ASSERT_EQ(parse_snmp_profiles(std::string("n user=u level=authNoPriv authpass=12345678 auth=") +
                                      c.auth + "\n",
                                  &p, &why),
              0)
        << c.auth << why;
    EXPECT_EQ(p[0].auth, c.want) << c.auth;
  }
  // AES is a second name for AES-128. The names ending in C have enum values of their own, so
  // AES-256C must not be read as AES-256.
  const struct {
    const char* priv;
    SnmpPriv want;
  } privs[] = {{"DES", SnmpPriv::kDes},         {"AES", SnmpPriv::kAes128},
               {"AES-128", SnmpPriv::kAes128},  {"AES-192", SnmpPriv::kAes192},
               {"AES-256", SnmpPriv::kAes256},  {"AES-192C", SnmpPriv::kAes192C},
               {"AES-256C", SnmpPriv::kAes256C}};
  for (const auto& c : privs) {
    std::vector<SnmpProfile> p;
    std::string why;
    ASSERT_EQ(parse_snmp_profiles(std::string("n user=u level=authPriv auth=SHA-1 authpass=12345678 "
                                              "privpass=12345678 priv=") +
                                      c.priv + "\n",
                                  &p, &why),
              0)
        << c.priv << why;
    EXPECT_EQ(p[0].priv, c.want) << c.priv;
  }
}

TEST(ParseSnmpProfiles, RefusedLinesNameTheFaultNeverThePassphrase) {
  // At 13 characters this lies within the accepted 8 to 255, so the cases that use it are refused
  // for another fault than its length.
  const std::string pass = "secret-pass-1";
  const struct {
    std::string content;
    std::string why;
  } cases[] = {
      {"a user=u\n", "line 1: no level="},
      {"a level=noAuthNoPriv\n", "line 1: no user="},
      {"a user=u level=anyPriv\n", "line 1: unknown level \"anyPriv\""},
      {"# x\na user=u level=authNoPriv auth=SHA-1\n",
       "line 2: level authNoPriv needs auth= and authpass="},
      {"a user=u level=authNoPriv authpass=" + pass + "\n",
       "line 1: level authNoPriv needs auth= and authpass="},
      {"a user=u level=noAuthNoPriv auth=SHA-1 authpass=" + pass + "\n",
       "line 1: level noAuthNoPriv takes no auth= or authpass="},
      {"a user=u level=authNoPriv auth=SHA-1 authpass=" + pass + " priv=AES privpass=" + pass +
           "\n",
       "line 1: level authNoPriv takes no priv= or privpass="},
      {"a user=u level=authPriv auth=SHA-1 authpass=" + pass + "\n",
       "line 1: level authPriv needs priv= and privpass="},
      {"a user=u level=authNoPriv auth=SHA-3 authpass=" + pass + "\n", "line 1: unknown auth \"SHA-3\""},
      {"a user=u level=authPriv auth=SHA-1 authpass=" + pass + " priv=3DES privpass=" + pass + "\n",
       "line 1: unknown priv \"3DES\""},
      {"a user=u level=authNoPriv auth=SHA-1 authpass=short\n",
       "line 1: authpass must be 8 to 255 characters"},
      {"a user=u level=authPriv auth=SHA-1 authpass=" + pass + " priv=AES privpass=short\n",
       "line 1: privpass must be 8 to 255 characters"},
      {"a user=u level=authNoPriv auth=SHA-1 authpass=" + std::string(256, 'x') + "\n",
       "line 1: authpass must be 8 to 255 characters"},
      {"a user=u user=v level=noAuthNoPriv\n", "line 1: key user given twice"},
      {"a user= level=noAuthNoPriv\n", "line 1: key user without a value"},
      {"a user=u level=noAuthNoPriv colour=red\n", "line 1: unknown key \"colour\""},
      {"a user=u level=noAuthNoPriv stray\n", "line 1: \"stray\" is not KEY=VALUE"},
      {"a user=u level=noAuthNoPriv\na user=v level=noAuthNoPriv\n", "line 2: profile a given twice"},
      {"bad/name user=u level=noAuthNoPriv\n", "line 1: the profile name must be"},
      {std::string(33, 'n') + " user=u level=noAuthNoPriv\n", "line 1: the profile name must be"},
      {std::string("a user=u level=noAuthNoPriv\0\n", 29), "it holds a NUL byte"},
  };
  for (const auto& c : cases) {
    // Starting with one profile in the vector makes the empty check below meaningful: the parser
    // has to clear what the caller passed in, not just add nothing.
    std::vector<SnmpProfile> p{SnmpProfile{}};
    std::string why;
    EXPECT_EQ(parse_snmp_profiles(c.content, &p, &why), -1) << c.content;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.content << " gave " << why;
    EXPECT_EQ(why.find(pass), std::string::npos) << why;
    EXPECT_TRUE(p.empty());
  }
}

TEST(SnmpProfileRef, CommunityFieldsAndTheirProfiles) {
  std::vector<SnmpProfile> profiles;
  std::string why;
  // core is the only profile, so v3:edge below refers to one that does not exist.
  ASSERT_EQ(parse_snmp_profiles("core user=u level=noAuthNoPriv\n", &profiles, &why), 0);
  // The reference is what follows a leading, lower-case "v3:", so V3:core and xv3:core are plain
  // communities. Only that first prefix is cut: v3:core:x refers to "core:x", which is no profile.
  // "v3:" and "public" both give an empty reference, yet only "public" is usable, so an empty
  // reference alone does not mark a plain community.
  const struct {
    const char* community;
    const char* ref;
    int usable_active;
  } cases[] = {
      {"public", "", 1},        {"v3:core", "core", 1}, {"v3:edge", "edge", 0},
      {"v3:", "", 0},           {"V3:core", "", 1},     {"xv3:core", "", 1},
      {"v2:core", "", 1},       {"v3:core:x", "core:x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snmp_profile_ref(c.community), c.ref) << c.community;
    EXPECT_EQ(snmp_community_usable(c.community, 1, profiles), c.usable_active) << c.community;
    // Without a profiles file every community field is a community, as before.
    EXPECT_EQ(snmp_community_usable(c.community, 0, profiles), 1) << c.community;
  }
}

}  // namespace
