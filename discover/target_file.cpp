// Target file on disk: the bounded read and the atomic replace.
#include "discover/target_file.h"

#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/scoped_fd.h"

namespace {

// Reads a list together with a record of the file it came from, and later puts a new text in its
// place if that record still holds. The TargetFileInfo filled by read_target_file is what ties the
// two steps: replace_target_file takes mode and owner from it and hands it to
// target_file_unchanged, which reads the file again to compare. The new text is complete in a
// temporary file before that comparison, and the rename comes last. Failures are reported as text
// in *error, with the errno message where a system call failed.
std::string file_errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

int file_write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is tried again from the same offset; a short write advances `done` and
    // the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::string file_directory(const char* path) {
  // dirname may change its argument and return a pointer into it, so it works on a copy that lives
  // until the result string is built.
  std::vector<char> copy(path, path + strlen(path) + 1);
  return dirname(copy.data());
}

// Writes the temporary file `fd` and gives it its mode and owner.
int file_fill(int fd, const std::string& text, const TargetFileInfo& info, std::string* error) {
  if (file_write_all(fd, text) != 0) {
    *error = file_errno("cannot write the temporary file");
    return -1;
  }
  // The mask drops the file type bits that st_mode carries: 0100640 becomes 0640. The mode is set
  // explicitly because mkostemp creates the file with 0600.
  const mode_t mode = info.exists ? (info.mode & 07777) : kNewTargetFileMode;
  if (fchmod(fd, mode) != 0) {
    *error = file_errno("cannot give the temporary file its mode");
    return -1;
  }
  if (info.exists && fchown(fd, info.uid, info.gid) != 0) {
    *error = file_errno("cannot give the new file the old one's owner and group");
    return -1;
  }
  // Synced before the rename, so that the name does not come to point at data that has not reached
  // the disk.
  if (fsync(fd) != 0) {
    *error = file_errno("cannot sync the temporary file");
    return -1;
  }
  return 0;
}

}  // namespace

int read_target_file(const char* path, std::string* text, TargetFileInfo* info,
                     std::string* error) {
  text->clear();
  *info = TargetFileInfo{};
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT) return 0;
    *error = file_errno("cannot read it");
    return -1;
  }
  if (S_ISLNK(st.st_mode)) {
    *error = "not a regular file (a symbolic link)";
    return -1;
  }
  // The path may have changed since lstat: O_NOFOLLOW refuses a link put there meanwhile, and
  // O_NONBLOCK keeps the open from hanging on a FIFO. The fstat then describes the file actually
  // opened.
  ScopedFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
    *error = file_errno("cannot read it");
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return -1;
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxTargetFileSize) {
    *error = "larger than kelpdiscover reads";
    return -1;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = file_errno("cannot read it");
      return -1;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
    // Checked again while reading, because the file can grow after fstat. The text passes the
    // limit by at most one buffer before the read fails.
    if (text->size() > kMaxTargetFileSize) {
      *error = "larger than kelpdiscover reads";
      return -1;
    }
  }
  // Filled in only after a whole read, from the fstat made before it, so that a write during the
  // read can show up as a change later.
  info->exists = true;
  info->mode = st.st_mode;
  info->uid = st.st_uid;
  info->gid = st.st_gid;
  info->dev = st.st_dev;
  info->ino = st.st_ino;
  info->size = st.st_size;
  info->mtime = st.st_mtim;
  info->text = *text;
  return 0;
}

bool target_file_unchanged(const char* path, const TargetFileInfo& info) {
  std::string now_text;
  TargetFileInfo now;
  std::string error;
  if (read_target_file(path, &now_text, &now, &error) != 0) return false;
  if (now.exists != info.exists) return false;
  // Missing then and missing now counts as unchanged; there is nothing more to compare.
  if (!info.exists) return true;
  return now.dev == info.dev && now.ino == info.ino && now.size == info.size &&
         now.mtime.tv_sec == info.mtime.tv_sec && now.mtime.tv_nsec == info.mtime.tv_nsec &&
         now.text == info.text;
}

int replace_target_file(const char* path, const std::string& text, const TargetFileInfo& info,
                        std::string* error) {
  // Beside the target, because rename cannot cross file systems.
  std::string temp = std::string(path) + ".kelpdiscover.XXXXXX";
  ScopedFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    *error = file_errno("cannot create a temporary file beside it");
    return -1;
  }
  // The file is closed before the rename so that an error reported only at close still stops the
  // replacement.
  if (file_fill(fd.get(), text, info, error) != 0 || fd.reset() != 0) {
    if (error->empty()) *error = file_errno("cannot close the temporary file");
    unlink(temp.c_str());
    return -1;
  }
  // The comparison comes after the slow write and sync, to keep the time between it and the rename
  // short.
  if (!target_file_unchanged(path, info)) {
    unlink(temp.c_str());
    return 1;
  }
  if (rename(temp.c_str(), path) != 0) {
    *error = file_errno("cannot rename the temporary file over it");
    unlink(temp.c_str());
    return -1;
  }
  // The rename is durable once the directory is synced.
  ScopedFd dir(open(file_directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A directory that cannot be opened or synced does not change the result, since the new list is
  // already in place.
  if (dir.get() >= 0) fsync(dir.get());
  return 0;
}
