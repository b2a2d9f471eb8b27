// Console and time utilities: countdown sleep, time-stamped lines, time tags.
#include "common/console.h"

#include <cerrno>
#include <cstdio>

#include "common/diag.h"

namespace {

// Paces waiting and stamps output with local time. Both the single sleep and the ten countdown
// slices go through the console_sleep_us pointer, so replacing it redirects them all. Clock
// reading is kept apart from formatting, and the tag text lives in this one static buffer, so a
// caller must copy a tag it wants to keep past the next call.
char tag_buffer[kTimestampTagSize];

void console_nanosleep(uint64_t microseconds) {
  struct timespec want = {static_cast<time_t>(microseconds / 1000000),
                          static_cast<long>(microseconds % 1000000) * 1000};
  // Passing the same struct twice stores the unslept time back, so a signal resumes the remainder
  // instead of restarting the wait.
  while (nanosleep(&want, &want) != 0 && errno == EINTR) {
  }
}

bool console_verbose() { return diag_enabled(1); }

void console_local_now(struct tm* out) {
  time_t now = time(nullptr);
  localtime_r(&now, out);
}

}  // namespace

void (*console_sleep_us)(uint64_t microseconds) = console_nanosleep;

uint64_t console_microseconds(float microseconds_f) {
  if (!(microseconds_f > 0.0f)) return 0;
  // The limit rounds to 2^64 as a float; converting a value that large would be undefined, so this
  // test must precede the cast.
  if (microseconds_f >= 18446744073709551615.0f) return UINT64_MAX;
  return static_cast<uint64_t>(microseconds_f);
}

void countdown_sleep(float seconds) {
  if (!(seconds > 10.0f)) {
    console_sleep_us(console_microseconds(seconds * 1000000.0f));
    return;
  }
  // For 60 seconds each slice is 6000000 microseconds.
  uint64_t slice = console_microseconds((seconds * 1000000.0f) / 10.0f);
  if (console_verbose()) printf("Next Poll: ");
  for (int count = 10; count >= 1; count--) {
    if (console_verbose()) {
      printf("%d...", count);
      fflush(nullptr);
    }
    console_sleep_us(slice);
  }
  if (console_verbose()) printf("\n");
}

void write_timestamp_line(FILE* out, const struct tm* t, const char* message) {
  fprintf(out, "[%02d/%02d %02d:%02d:%02d %s]\n", t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min,
          t->tm_sec, message);
}

void format_timestamp_tag(char* out, size_t size, const struct tm* t) {
  snprintf(out, size, "%02d%02d_%02d:%02d:%02d", t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min,
           t->tm_sec);
}

void timestamp_line(const char* message) {
  struct tm t;
  console_local_now(&t);
  write_timestamp_line(stdout, &t, message);
}

char* timestamp_tag() {
  struct tm t;
  console_local_now(&t);
  format_timestamp_tag(tag_buffer, sizeof tag_buffer, &t);
  return tag_buffer;
}
