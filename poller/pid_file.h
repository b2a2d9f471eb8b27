// PID file: the guard that keeps a second daemon from starting on the same
// PID file and records the own process id.
#pragma once

#include <sys/types.h>

// Ends the process (exit code 1, "kelppoll is already running. Exiting.")
// when a line of the file at `path` names another instance that still runs;
// removes a file naming none; then creates the file anew and writes the own
// id as "%d\n". Returns 0 when written, or -1 after "Unable to use PID file
// '%s': %s - exiting." on standard error when the path holds anything but a
// regular file (a symbolic link, a FIFO, a directory) or the file cannot be
// read, removed, created or written.
int pid_file_guard(const char* path);

// 1 when process `id` runs and is an instance of this program (the same
// command name, kelppoll for the poller); 0 for an ended process or one of
// another program.
int pid_file_same_program(pid_t id);

// Returns 1 when the first line of the file at `path` names this process, 0
// otherwise (no file, a link, not a regular file, another id). The shutdown
// removes only a file it wrote itself.
int pid_file_is_own(const char* path);
