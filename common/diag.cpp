// Diagnostics shared by both programs: the diagnostics stream and level-gated printing.
#include "common/diag.h"

#include <cstdarg>

#include "common/config.h"

// Gates printf-style output on the shared verbosity: diag follows this redirectable stream, while
// console stays on stdout.
FILE* diag_stream = stderr;

bool diag_enabled(unsigned level) {
  // Relaxed order reads the level atomically but synchronizes no other data with it.
  return config.verbosity.load(std::memory_order_relaxed) >= level;
}

void diag(unsigned level, const char* fmt, ...) {
  if (!diag_enabled(level)) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(diag_stream, fmt, ap);
  va_end(ap);
}

void console(unsigned level, const char* fmt, ...) {
  if (!diag_enabled(level)) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stdout, fmt, ap);
  va_end(ap);
}
