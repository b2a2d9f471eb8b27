// Password file: where a DB_Pass_File value points, the checks on the file's
// mode and content, and the one read of it.
#include "common/pass_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr mode_t kPassFileModeAllowed = S_IRUSR | S_IWUSR;

// Closes a descriptor when it goes.
struct PassFileFd {
  int fd = -1;
  ~PassFileFd() {
    if (fd >= 0) close(fd);
  }
};

// The raw POSIX ACL attribute: a version word, then entries of tag,
// permissions and id, little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeaderSize = 4;
constexpr size_t kAclEntrySize = 8;
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08,
                   kAclMask = 0x10, kAclOther = 0x20;
constexpr uint16_t kAclExecute = 1;
constexpr size_t kAclAttrLimit = 4096;  // bytes; a file's ACL of a few entries

uint32_t pass_file_le(const std::string& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; i++) {
    v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  }
  return v;
}

// 1 when one entry is within the rule of pass_file_acl_ok.
int pass_file_acl_entry_ok(uint16_t tag, uint16_t perm, uint32_t id, uid_t self) {
  if (perm & kAclExecute) return 0;
  switch (tag) {
    case kAclUserObj:
    case kAclMask:  // the mask only limits the entries judged here
      return 1;
    case kAclUser:
      return perm == 0 || id == static_cast<uint32_t>(self) ? 1 : 0;
    case kAclGroupObj:
    case kAclGroup:
    case kAclOther:
      return perm == 0 ? 1 : 0;
    default:
      return 0;
  }
}

// Whether the access ACL of the open file `fd` lets only the owner and this
// process's user read it; 0 when it has none.
int pass_file_fd_acl_ok(int fd) {
  std::string acl(kAclAttrLimit, '\0');
  const ssize_t n = fgetxattr(fd, "system.posix_acl_access", acl.data(), acl.size());
  if (n <= 0) return 0;
  acl.resize(static_cast<size_t>(n));
  return pass_file_acl_ok(acl, geteuid());
}

std::string pass_file_mode_reason(mode_t mode) {
  char text[128];
  snprintf(text, sizeof text, "its mode is %04o; it must be 0600 or stricter (chmod 0600)",
           static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string pass_file_path(const std::string& conf_path, const std::string& value) {
  if (value.empty() || value[0] == '/') return value;
  const size_t slash = conf_path.rfind('/');
  if (slash == std::string::npos) return value;
  return conf_path.substr(0, slash + 1) + value;
}

int pass_file_acl_ok(const std::string& acl, uid_t self) {
  if (acl.size() < kAclHeaderSize || (acl.size() - kAclHeaderSize) % kAclEntrySize != 0) return 0;
  if (pass_file_le(acl, 0, 4) != kAclVersion) return 0;
  for (size_t at = kAclHeaderSize; at < acl.size(); at += kAclEntrySize) {
    const auto tag = static_cast<uint16_t>(pass_file_le(acl, at, 2));
    const auto perm = static_cast<uint16_t>(pass_file_le(acl, at + 2, 2));
    if (!pass_file_acl_entry_ok(tag, perm, pass_file_le(acl, at + 4, 4), self)) return 0;
  }
  return 1;
}

int pass_file_mode_ok(mode_t mode) { return (mode & 07777 & ~kPassFileModeAllowed) == 0 ? 1 : 0; }

std::string pass_file_text(const std::string& content, std::string* why) {
  std::string text = content;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) {
    *why = "it is empty";
    return "";
  }
  if (text.find('\n') != std::string::npos) {
    *why = "it holds more than one line (only one trailing newline is removed)";
    return "";
  }
  if (text.find('\0') != std::string::npos) {
    *why = "it holds a NUL byte";
    return "";
  }
  return text;
}

int pass_file_read_all(const std::string& path, size_t limit, int own, std::string* content,
                       std::string* why) {
  PassFileFd file;
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) {
    *why = strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    *why = strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return -1;
  }
  if (own && st.st_uid != geteuid()) {
    char text[128];
    snprintf(text, sizeof text, "it belongs to user %u, not to this process's user %u",
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    *why = text;
    return -1;
  }
  // Beyond the owner's bits only the group bits may be set, and only as the
  // mask of an ACL that grants nobody else.
  if (!pass_file_mode_ok(st.st_mode) &&
      ((st.st_mode & (07000 | S_IXUSR | S_IRWXO)) != 0 || !pass_file_fd_acl_ok(file.fd))) {
    *why = pass_file_mode_reason(st.st_mode);
    return -1;
  }
  content->clear();
  char buf[512];
  for (;;) {
    const ssize_t n = read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = strerror(errno);
      return -1;
    }
    if (n == 0) break;
    content->append(buf, static_cast<size_t>(n));
    if (content->size() > limit) {
      *why = "larger than " + std::to_string(limit) + " bytes";
      content->clear();
      return -1;
    }
  }
  return 0;
}

int pass_file_read(const std::string& path, std::string* password, std::string* why) {
  std::string content;
  if (pass_file_read_all(path, kPassFileLimit, 0, &content, why) != 0) return -1;
  std::string text = pass_file_text(content, why);
  if (text.empty()) return -1;
  *password = std::move(text);
  return 0;
}
