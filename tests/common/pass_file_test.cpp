// Tests of the password file: where a DB_Pass_File value points, which modes
// and contents are accepted, and the read of real files.
#include "common/pass_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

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

TEST(PassFileMode, OnlyTheOwnerMayReadOrWrite) {
  struct Case {
    mode_t mode;
    int ok;
  };
  const Case cases[] = {
      {S_IFREG | 0600, 1}, {S_IFREG | 0400, 1}, {S_IFREG | 0200, 1}, {S_IFREG | 0000, 1},
      {S_IFREG | 0640, 0}, {S_IFREG | 0604, 0}, {S_IFREG | 0644, 0}, {S_IFREG | 0700, 0},
      {S_IFREG | 0660, 0}, {S_IFREG | 04600, 0}, {S_IFREG | 01600, 0}, {S_IFREG | 0610, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pass_file_mode_ok(c.mode), c.ok) << std::oct << c.mode;
  }
}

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
    EXPECT_EQ(why.empty(), !c.password.empty()) << "'" << c.content << "'";
    EXPECT_EQ(why.find("secret"), std::string::npos) << why;
  }
}

class PassFileReadTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelp-pass-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string make(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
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

}  // namespace
