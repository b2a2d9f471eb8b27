// Clocks: steady milliseconds and seconds, wall-clock seconds.
#include "common/clock.h"

#include <sys/time.h>
#include <time.h>

namespace {

int64_t clock_steady_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 1999999 ns
  // give 2001.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// Replacing this pointer leaves steady_seconds on the real clock.
int64_t (*steady_ms)() = clock_steady_ms;

double steady_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Setting the system time back can make the difference of two readings negative.
double wall_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}
