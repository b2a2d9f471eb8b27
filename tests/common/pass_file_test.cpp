// Tests of the password file: where a DB_Pass_File value points, which modes
// and contents are accepted, and the read of real files.
#include "common/pass_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A relative value replaces everything after the last slash of the configuration path, so
// "conf/kelp.conf" with "sub/kelp.pass" gives "conf/sub/kelp.pass". An absolute value stands as it
// is, and a configuration path without a slash adds nothing.
TEST(PassFilePath, RelativeValuesLieBesideTheirKelpConf) {
  struct Case {
    const char* conf;
    const char* value;
    const char* path;
  };
  const Case cases[] = {
      {"/usr/local/etc/kelp.conf", "kelp.pass", "/usr/local/etc/kelp.pass"},
      {"/usr/local/etc/kelp.conf", "/srv/db.pass", "/srv/db.pass"},
      {"/run/credentials/kelppoll.service/kelp.conf", "kelp.pass",
       "/run/credentials/kelppoll.service/kelp.pass"},
      {"kelp.conf", "kelp.pass", "kelp.pass"},  // the current directory
      {"conf/kelp.conf", "sub/kelp.pass", "conf/sub/kelp.pass"},
      {"/kelp.conf", "kelp.pass", "/kelp.pass"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pass_file_path(c.conf, c.value), c.path) << c.conf << " " << c.value;
  }
}

// A mode passes when it has no permission bit outside 0600. That refuses the owner's own execute
// bit (0700), set-user-ID (04600) and the sticky bit (01600) as well as group and other bits,
// while 0000 passes.
TEST(PassFileMode, OnlyTheOwnerMayReadOrWrite) {
  struct Case {
    mode_t mode;
    int ok;
  };
  const Case cases[] = {
      {S_IFREG | 0600, 1}, {S_IFREG | 0400, 1},  {S_IFREG | 0200, 1},  {S_IFREG | 0000, 1},
      {S_IFREG | 0640, 0}, {S_IFREG | 0604, 0},  {S_IFREG | 0644, 0},  {S_IFREG | 0700, 0},
      {S_IFREG | 0660, 0}, {S_IFREG | 04600, 0}, {S_IFREG | 01600, 0}, {S_IFREG | 0610, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pass_file_mode_ok(c.mode), c.ok) << std::oct << c.mode;
  }
}

// One newline is taken off the end first; what remains is refused if it is empty or still holds a
// newline or a NUL. So "secret\n\n" fails on its second newline, while a carriage return stays
// part of the password.
TEST(PassFileText, OneTrailingNewlineIsRemoved) {
  struct Case {
    std::string content;
    std::string password;  // "" when refused
  };
  const std::string long_pass(36, 'x');
  const Case cases[] = {
      {"secret", "secret"},
      {"secret\n", "secret"},
      {long_pass + "\n", long_pass},
      {"with blank and\ttab\n", "with blank and\ttab"},
      {"secret\r\n", "secret\r"},  // only the newline goes
      {"", ""},
      {"\n", ""},
      {"secret\n\n", ""},
      {"two\nlines\n", ""},
      {std::string("nul\0byte", 8), ""},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(pass_file_text(c.content, &why), c.password) << "'" << c.content << "'";
    // A reason is given exactly when the password is refused.
    EXPECT_EQ(why.empty(), !c.password.empty()) << "'" << c.content << "'";
    // The reason may end up in a message, so it must not quote the file's content; the refused
    // "secret\n\n" would show it.
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
  }
}

// An access ACL attribute of (tag, permissions, id) entries, as the kernel keeps it.
struct AclEntry {
  // One of the tag constants below; it decides whether id means a user, a group or nothing.
  uint16_t tag;
  // Permission bits as in a file mode: 4 read, 2 write, 1 execute.
  uint16_t perm;
  uint32_t id;
};

// Lays the entries out as the attribute's bytes: a 4-byte version, then 8 bytes per entry, so five
// entries make 44 bytes. Tests pass another version to get a header that must be refused.
std::string acl_bytes(const std::vector<AclEntry>& entries, uint32_t version = 2) {
  std::string out;
  auto put = [&out](uint32_t v, int n) {
    // Writes the n low bytes of v, least significant first, whatever the host's byte order: 0x0102
    // in two bytes becomes 02 01.
    for (int i = 0; i < n; i++) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(version, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return out;
}

// The tags of POSIX ACL entries. kUser and kGroup name someone by id; the others stand for the
// owner, the owning group, the mask and everyone else. Entries are listed in ascending tag order.
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                   kOther = 0x20;
// The id of entries that name no particular user or group.
constexpr uint32_t kNoId = 0xffffffff;

TEST(PassFileAcl, OnlyTheOwnerAndThisUserMayRead) {
  // The user is an argument of pass_file_acl_ok, so a fixed number works whoever runs the test.
  const uid_t self = 999;
  struct Case {
    const char* what;
    std::string acl;
    int ok;
  };
  // systemd's credential: root's file 0400, the service's user added, mask r.
  const std::vector<AclEntry> credential = {{kUserObj, 4, kNoId},
                                            {kUser, 4, self},
                                            {kGroupObj, 0, kNoId},
                                            {kMask, 4, kNoId},
                                            {kOther, 0, kNoId}};
  // Each variant copies the accepted list and changes one thing, so a refusal can only come from
  // that change. The indexes follow the list above: 1 is the named user, 2 the owning group, 4
  // everyone else.
  std::vector<AclEntry> other_user = credential;
  other_user[1].id = 1000;
  std::vector<AclEntry> group_reads = credential;
  group_reads[2].perm = 4;
  std::vector<AclEntry> named_group = credential;
  // Goes in before the mask, which keeps the tags ascending.
  named_group.insert(named_group.begin() + 3, {kGroup, 4, 50});
  std::vector<AclEntry> others_read = credential;
  others_read[4].perm = 4;
  std::vector<AclEntry> executes = credential;
  // Read plus execute is refused even for the user who may read.
  executes[1].perm = 5;
  // Naming another user is accepted as long as the entry grants nothing. The cut entry keeps 10
  // bytes: the 4-byte version and 6 of the first entry's 8. An empty attribute is refused too, not
  // taken as one without restrictions.
  const Case cases[] = {
      {"systemd's credential", acl_bytes(credential), 1},
      {"named user without rights",
       acl_bytes({{kUserObj, 6, kNoId},
                  {kUser, 0, 1000},
                  {kGroupObj, 0, kNoId},
                  {kMask, 0, kNoId},
                  {kOther, 0, kNoId}}),
       1},
      {"another user may read", acl_bytes(other_user), 0},
      {"the group may read", acl_bytes(group_reads), 0},
      {"a named group may read", acl_bytes(named_group), 0},
      {"others may read", acl_bytes(others_read), 0},
      {"execution", acl_bytes(executes), 0},
      {"unknown version", acl_bytes(credential, 1), 0},
      {"cut entry", acl_bytes(credential).substr(0, 10), 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pass_file_acl_ok(c.acl, self), c.ok) << c.what;
}

class PassFileReadTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelp-pass-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Removes whatever make() left, so tests need not track their files; the quotes keep the path
    // one word for the shell.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string make(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    // The file is written and closed before its mode is set, since a mode such as 0400 would keep
    // a user other than root from opening it for writing.
    std::ofstream(path, std::ios::binary) << text;
    // An explicit chmod gives exactly this mode, which the umask could otherwise narrow at
    // creation.
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

TEST_F(PassFileReadTest, ReadsAnOwnerOnlyFileAndRefusesTheRest) {
  struct Case {
    std::string path;
    int rc;
    std::string password_or_why;
  };
  const std::string pass(36, 'p');
  // The make() calls run while this array is built, so the files exist before the loop starts. The
  // "big" file is one byte over the limit, the smallest size that must be refused.
  const Case cases[] = {
      {make("ok", pass + "\n", 0600), 0, pass},
      {make("read-only", "s3cret", 0400), 0, "s3cret"},
      {make("open", "s3cret\n", 0644), -1,
       "its mode is 0644; it must be 0600 or stricter (chmod 0600)"},
      {make("group", "s3cret\n", 0640), -1,
       "its mode is 0640; it must be 0600 or stricter (chmod 0600)"},
      {make("empty", "\n", 0600), -1, "it is empty"},
      {make("big", std::string(kPassFileLimit + 1, 'b'), 0600), -1, "larger than 4096 bytes"},
      {dir_ + "/missing", -1, "No such file or directory"},
      {dir_, -1, "not a regular file"},
  };
  for (const Case& c : cases) {
    // A marker value: a failed read must leave the caller's password as it was.
    std::string password = "unchanged";
    std::string why;
    EXPECT_EQ(pass_file_read(c.path, &password, &why), c.rc) << c.path;
    if (c.rc == 0) {
      EXPECT_EQ(password, c.password_or_why) << c.path;
      EXPECT_EQ(why, "") << c.path;
    } else {
      EXPECT_EQ(password, "unchanged") << c.path;
      EXPECT_EQ(why, c.password_or_why) << c.path;
    }
  }
}

// A file whose group bits are only an ACL's mask, the ACL granting read to this
// process's user alone, is read (systemd's credentials with an ACL); the same
// bits without such an ACL are refused.
TEST_F(PassFileReadTest, GroupBitsOfAnAclMaskForThisUserAlone) {
  const std::string path = make("credential", "s3cret\n", 0400);
  const std::string acl = acl_bytes({{kUserObj, 4, kNoId},
                                     {kUser, 4, static_cast<uint32_t>(geteuid())},
                                     {kGroupObj, 0, kNoId},
                                     {kMask, 4, kNoId},
                                     {kOther, 0, kNoId}});
  // Setting the access ACL also rewrites the mode, whose group bits then show the mask: 0400
  // becomes 0440. File systems without ACL support fail here, and the test is skipped.
  if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs on this file system: " << strerror(errno);
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0777, 0440u);  // the mask shows as the group bits
  std::string password, why;
  EXPECT_EQ(pass_file_read(path, &password, &why), 0) << why;
  EXPECT_EQ(password, "s3cret");
  // The same mode without an ACL: here the group bits really let the group read.
  const std::string plain = make("plain", "s3cret\n", 0440);
  EXPECT_EQ(pass_file_read(plain, &password, &why), -1);
  EXPECT_EQ(why, "its mode is 0440; it must be 0600 or stricter (chmod 0600)");
}

// The whole-file read of the SNMPv3 profiles: every line, the limit, and with
// `own` a file of another user refused (as root, another owner is at hand).
TEST_F(PassFileReadTest, WholeFileOfTheOwnUserWithinTheLimit) {
  // The content is 30 bytes long, so it fits the limit of 100 and exceeds the limit of 10.
  const std::string path = make("profiles", "a user=u level=noAuthNoPriv\nb\n", 0600);
  std::string content, why;
  EXPECT_EQ(pass_file_read_all(path, 100, 1, &content, &why), 0) << why;
  EXPECT_EQ(content, "a user=u level=noAuthNoPriv\nb\n");
  EXPECT_EQ(pass_file_read_all(path, 10, 1, &content, &why), -1);
  EXPECT_EQ(why, "larger than 10 bytes");
  // Unlike pass_file_read, which leaves its output alone on failure, this read leaves the content
  // empty.
  EXPECT_EQ(content, "");
  if (geteuid() != 0) GTEST_SKIP() << "another owner needs root";
  // A group of -1 leaves the group unchanged. Giving a file away takes root, hence the skip above.
  ASSERT_EQ(chown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(pass_file_read_all(path, 100, 1, &content, &why), -1);
  EXPECT_EQ(why, "it belongs to user 65534, not to this process's user 0");
  // With own set to 0 the owner is not checked, so the file just refused is read.
  EXPECT_EQ(pass_file_read_all(path, 100, 0, &content, &why), 0) << why;
}

}  // namespace
