// Poller reload: after the target list was written, SIGHUP to the kelppoll
// named in its PID file. The PID file is read as the poller writes it, with
// no link followed and only a regular file read, and the signal goes only to
// a process that is kelppoll.
#pragma once

#include <sys/types.h>

#include <string>

constexpr const char* kPollerName = "kelppoll";

// The process id a PID file line begins with, or 0 when it does not begin
// with a positive id that fits a pid.
pid_t pid_line_value(const char* line);

// Whether `pid` is a running (not ended) process named kelppoll (/proc/PID/comm).
bool process_is_poller(pid_t pid);

// Sends SIGHUP to the poller named in the PID file `path`. Returns 0, or -1
// with *error (no such file, a link or no regular file, no id, the process
// gone or not kelppoll, the signal refused).
int reload_poller(const char* path, std::string* error);
