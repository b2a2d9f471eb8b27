// Command line of kelpconsolidate: what to consolidate, how far back to
// re-check, and the ages after which raw rows and steps are removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr const char* kConsolidateOptionString = "b:c:D:hH:j:l:qr:t:v";
constexpr int32_t kDefaultLookbackHours = 2;
constexpr int32_t kDefaultBatchIds = 100;
constexpr int32_t kMaxBatchIds = 1000;
constexpr int32_t kMaxConnections = 32;  // -j
constexpr int32_t kMaxLookbackHours = 24 * 366 * 20;
constexpr int32_t kMaxAgeDays = 366 * 100;

struct ConsolidateOptions {
  const char* configfile = nullptr;                // -c; null searches for kelp.conf
  std::vector<std::string> tables;                 // -t; empty: every data table
  int32_t lookback_hours = kDefaultLookbackHours;  // -l
  int32_t raw_days = 0;                            // -r; 0 keeps raw rows for ever
  int32_t hour_days = 0;                           // -H; 0 keeps hour steps for ever
  int32_t day_days = 0;                            // -D; 0 keeps day steps for ever
  int32_t batch_ids = kDefaultBatchIds;            // -b
  int32_t jobs = 1;                                // -j; 1: one connection, no worker threads
  uint32_t verbosity = 0;                          // one per -v
  bool quiet = false;                              // -q: no progress, no summary
};

// Reads the options of argv into `opt`. Returns 0; 1 for -h (the usage is
// wanted, nothing else is checked); -1 after one line on `err`
// naming what is wrong (an unknown option, a missing or out-of-range number,
// an age of steps below the age of what they replace, words after the options).
int read_consolidate_options(int argc, char** argv, ConsolidateOptions* opt, FILE* err);

// Writes the usage text to `out`.
void write_consolidate_usage(FILE* out, const char* program);
