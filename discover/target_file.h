// Target file on disk: read whole, and replaced atomically (a temporary file in
// the same directory, written and synced, given the old file's mode and owner,
// then renamed over it), so that a reader sees the old list or the new one and
// never half of one; and only when the file is still what was read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

constexpr size_t kMaxTargetFileSize = 256u << 20;  // bytes read at most
constexpr mode_t kNewTargetFileMode = 0640;        // a file kelpdiscover creates

// What the file was when read.
struct TargetFileInfo {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t dev = 0;  // with ino, size and mtime: the file read, to see a change
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
  std::string text;  // the bytes read
};

// Reads `path` into *text. A missing file reads as empty (info->exists false).
// Returns 0, or -1 with *error: not a regular file (a symbolic link included),
// unreadable, larger than kMaxTargetFileSize.
int read_target_file(const char* path, std::string* text, TargetFileInfo* info, std::string* error);

// Whether `path` is still the file `info` describes (the same inode, size,
// modification time and bytes; still missing when it was). False also when
// it cannot be read.
bool target_file_unchanged(const char* path, const TargetFileInfo& info);

// Replaces `path` by `text`, keeping the mode, owner and group of `info` (or
// kNewTargetFileMode for a new file), if `path` is unchanged since `info` was
// read (checked after the temporary file is written, just before the rename).
// Returns 0; 1 when the file changed meanwhile (nothing written); -1 with
// *error. On 1 and -1 the file is untouched (the temporary file removed).
int replace_target_file(const char* path, const std::string& text, const TargetFileInfo& info,
                        std::string* error);
