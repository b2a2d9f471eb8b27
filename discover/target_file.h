// Target file on disk: read whole, and replaced atomically (a temporary file in
// the same directory, written and synced, given the old file's mode and owner,
// then renamed over it), so that a reader sees the old list or the new one and
// never half of one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

constexpr size_t kMaxTargetFileSize = 256u << 20;  // bytes read at most
constexpr mode_t kNewTargetFileMode = 0640;        // a file kelpdiscover creates

// What the file was when read.
struct TargetFileInfo {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Reads `path` into *text. A missing file reads as empty (info->exists false).
// Returns 0, or -1 with *error: not a regular file (a symbolic link included),
// unreadable, larger than kMaxTargetFileSize.
int read_target_file(const char* path, std::string* text, TargetFileInfo* info,
                     std::string* error);

// Replaces `path` by `text`, keeping the mode, owner and group of `info` (or
// kNewTargetFileMode for a new file). Returns 0, or -1 with *error and the
// file untouched (the temporary file removed).
int replace_target_file(const char* path, const std::string& text, const TargetFileInfo& info,
                        std::string* error);
