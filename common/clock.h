// Clocks: the steady clock in milliseconds and in seconds for timeouts and
// budgets, and the wall clock in seconds for the length of a poll round.
#pragma once

#include <cstdint>

// Milliseconds of the steady clock; tests may replace it (with the sleep of
// console_sleep_us) to run a timed budget without waiting.
extern int64_t (*steady_ms)();

// Seconds of the steady clock, with its fraction.
double steady_seconds();

// Seconds of the wall clock (gettimeofday), with the microseconds' fraction.
double wall_seconds();
