// The CGI debug log: a file under a predictable name in a directory anyone may
// write, opened only when that is safe and owned here; diag_stream borrows it.
#pragma once

constexpr const char* kDebugLogName = "/tmp/kelpplot.log";

// Opens "<base>.<timestamp_tag>" (no symbolic link followed, a regular file of
// our own with a link count of 1 only, mode 0600, emptied) and makes it diag_stream; a log opened
// before is closed first. Returns 0; -1 after "Cannot open debug log %s: %s"
// on standard error when it cannot be opened, diag_stream then stays as it was.
int open_debug_log(const char* base);

// Closes the open log, if any, and gives diag_stream back the stream it had
// before the log was opened. Runs by itself when the process exits.
void close_debug_log();
