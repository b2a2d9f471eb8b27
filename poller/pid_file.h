// PID file: the guard that keeps a second daemon from starting on the same
// PID file and records the own process id.
#pragma once

// Ends the process (exit code 1) when a process named in the file at `path`
// still runs; removes a file naming only ended processes; then writes the own
// id as "%d\n". Returns 0 when written, -1 when the file cannot be created.
// Symbolic links are never followed and only regular files are read or written.
int pid_file_guard(const char* path);

// Returns 1 when the first line of the file at `path` names this process, 0
// otherwise (no file, a link, not a regular file, another id). The shutdown
// removes only a file it wrote itself.
int pid_file_is_own(const char* path);
