// Password file: the database password read from the file that the key
// DB_Pass_File names, of any length, instead of the 20 characters of DB_Pass.
#pragma once

#include <sys/types.h>

#include <string>

constexpr size_t kPassFileLimit = 4096;  // bytes; far above any password

// The path of a DB_Pass_File value named in the kelp.conf at `conf_path`: an
// absolute value as it is, a relative one in the directory of that kelp.conf
// (so a kelp.conf and its password file handed to a service side by side,
// as systemd's credentials are, still find each other).
std::string pass_file_path(const std::string& conf_path, const std::string& value);

// 1 when `mode` (st_mode of the file) grants nothing beyond the owner's read
// and write (0600, 0400 or stricter), else 0.
int pass_file_mode_ok(mode_t mode);

// 1 when the POSIX access ACL `acl` (the raw "system.posix_acl_access"
// attribute) grants read or write to nobody but the owner and the user
// `self`, and execution to nobody; 0 otherwise or when it does not parse.
// systemd hands a service its credentials so: owned by root, mode 0400 with
// the service's user added by an ACL entry, and the group bits showing the mask.
int pass_file_acl_ok(const std::string& acl, uid_t self);

// The password of a file's whole `content`: one trailing newline is removed.
// Returns "" with the reason in *why when the content cannot be a password
// (empty, a second line, a NUL byte); otherwise the password, *why untouched.
std::string pass_file_text(const std::string& content, std::string* why);

// Reads the whole file at `path` (at most `limit` bytes) into *content, with
// the checks of pass_file_read on its mode and type; with `own` set it must
// also belong to this process's user. Returns 0, or -1 with the reason in *why
// (never any of the content).
int pass_file_read_all(const std::string& path, size_t limit, int own, std::string* content,
                       std::string* why);

// Reads the password file at `path` into *password. Returns 0, or -1 with the
// reason in *why (the system's reason when it cannot be opened or read, its
// mode when that grants more than 0600 and no ACL shows that only the owner
// and this process's user may read it, not a regular file, too large, or what
// pass_file_text refuses). The password itself never enters *why.
int pass_file_read(const std::string& path, std::string* password, std::string* why);
