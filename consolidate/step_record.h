// Consolidated steps: the record kept per interface id and step, built from the
// raw rows it covers and merged into coarser steps, as pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/step_schema.h"

// One raw row of a data table: its time (Unix seconds) and stored difference.
struct RawRow {
  int64_t t;
  uint64_t counter;
};

// The rules that give a raw row its own rate, as the plotter applies them: the
// time since the row before must lie within [LowSkewSlop, HighSkewSlop] x
// Interval and not be 0; a row outside them has no rate of its own.
struct RateRules {
  uint32_t interval;
  float high_slop;
  float low_slop;
};

// One step of one id: [step, step + length) in Unix seconds.
struct StepRecord {
  int32_t id = 0;
  int64_t step = 0;
  uint32_t nrows = 0;       // raw rows in the step
  StepSum sum_counter = 0;  // their differences summed
  int64_t first_time = 0;   // time of the first and the last of them
  int64_t last_time = 0;
  uint32_t rated = 0;          // rows with a rate of their own
  StepSum rated_counter = 0;   // their differences summed
  uint64_t rated_seconds = 0;  // the seconds those rates cover
  double rate_sum = 0;         // their rates (difference per second) summed
  double rate_max = 0;         // the largest of them (0 when none)
  bool has_last = false;       // whether one row of the step has a rate
  double rate_last = 0;        // the rate of the newest such row
};

// The start of the step of `length` seconds that holds time `t`.
int64_t step_floor(int64_t t, int64_t length);

// The rate of a row `elapsed` seconds after the row before it: returns 1 and
// sets *rate (difference per second, no factor) when the row has one, 0 when
// its elapsed time is skewed or 0.
int row_rate(uint64_t counter, int64_t elapsed, const RateRules& rules, double* rate);

// The steps of `length` seconds of id `id` at or after `from` (a step start),
// from its raw rows `rows` in ascending time. Rows before `from` only give the
// first row at or after it its elapsed time. Steps are returned in ascending
// order; a step without rows is not returned.
std::vector<StepRecord> steps_from_rows(int32_t id, const std::vector<RawRow>& rows, int64_t length,
                                        int64_t from, const RateRules& rules);

// The steps of `length` seconds made by merging `fine` (steps of one id, in
// ascending order, each inside one coarse step), in ascending order.
std::vector<StepRecord> merge_steps(const std::vector<StepRecord>& fine, int64_t length);

// Whether two records hold the same figures (the sums of rates within a
// relative 1e-9, as a round trip through the database may round them).
bool step_equal(const StepRecord& a, const StepRecord& b);

// The step rate drawn for the step: its rated differences per rated second;
// 0 with *has_rate 0 when no row of it has a rate.
double step_rate(const StepRecord& s, int* has_rate);
