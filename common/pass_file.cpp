// Password file: where a DB_Pass_File value points, the checks on the file's
// mode and content, and the one read of it.
#include "common/pass_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

int pass_file_read(const std::string& path, std::string* password, std::string* why) {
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
  if (!pass_file_mode_ok(st.st_mode)) {
    *why = pass_file_mode_reason(st.st_mode);
    return -1;
  }
  std::string content;
  char buf[512];
  for (;;) {
    const ssize_t n = read(file.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = strerror(errno);
      return -1;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    if (content.size() > kPassFileLimit) {
      *why = "larger than " + std::to_string(kPassFileLimit) + " bytes";
      return -1;
    }
  }
  std::string text = pass_file_text(content, why);
  if (text.empty()) return -1;
  *password = std::move(text);
  return 0;
}
