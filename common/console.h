// Console and time utilities: the countdown sleep between poll rounds, the
// time-stamped console line and the compact time tag for file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

constexpr size_t kTimestampTagSize = 512;

// Sleeps `seconds`; above 10 s in ten slices with a "Next Poll: 10...1..." countdown
// on standard output when verbosity is not 0.
void countdown_sleep(float seconds);

// Prints "[MM/DD hh:mm:ss message]" and a newline on standard output, local time.
void timestamp_line(const char* message);

// Returns the process-wide tag buffer holding "MMDD_hh:mm:ss" of the local time
// now; each call overwrites it.
char* timestamp_tag();

// The sleep that countdown_sleep uses, in microseconds; tests may replace it.
extern void (*console_sleep_us)(uint64_t microseconds);

// Microseconds of `microseconds_f`, truncated; NaN and negative give 0, and a
// count too large for 64 bits saturates (an Interval of a day overflows 32 bits).
uint64_t console_microseconds(float microseconds_f);

// The texts of timestamp_line and timestamp_tag for a given local time.
void write_timestamp_line(FILE* out, const struct tm* t, const char* message);
void format_timestamp_tag(char* out, size_t size, const struct tm* t);
