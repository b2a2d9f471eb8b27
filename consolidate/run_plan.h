// Run plan of kelpconsolidate: which span of raw rows a run re-reads, how it
// is cut into chunks, which steps it must write, and how old a raw row or a
// step must be before retention may remove it. Pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "consolidate/step_record.h"
#include "consolidate/step_store.h"

constexpr int64_t kHourSeconds = 3600;
constexpr int64_t kDaySeconds = 86400;

// The first hour a run recomputes from raw rows: `lookback` seconds before the
// hour of the last checked time (the hour of the oldest raw row on the first
// run), never before that oldest row's hour.
int64_t plan_window_start(const TableState& state, int64_t now, int64_t lookback,
                          int64_t first_raw);

// The id scan (store_ids without a loose index scan) reads the index in
// statements of `limit` entries from the first entry after the last id seen:
// every id whose first entry lies in them is found by one statement. The
// limit of the next statement, after one of `limit` entries found `ids` ids:
// doubled (up to kIdScanMaxRows) while the entries read per id found stay at
// most kIdScanRowsPerId, else a quarter (down to 1, one index dive per id), so
// that ids of few rows cost a statement per thousands of them and ids of many
// rows a statement of a few entries each.
constexpr int64_t kIdScanFirstRows = 64;
constexpr int64_t kIdScanMaxRows = 16384;
constexpr int64_t kIdScanRowsPerId = 16;
int64_t plan_id_scan_limit(int64_t limit, int64_t ids);

// Raw rows one statement may read, at most (ids of a batch x rows per id).
constexpr int64_t kChunkRows = 100000;

// The days of one chunk: as many whole days as keep `ids` ids' raw rows (one
// per `interval`) within kChunkRows, at least 1, at most 366.
int64_t plan_chunk_days(int64_t ids, uint32_t interval);

// The end of the chunk that starts at `start`: `days` day boundaries on (the
// first the one after `start`), or `to`.
int64_t plan_chunk_end(int64_t start, int64_t days, int64_t to);

// Seconds of raw rows before a chunk that are read only to give its first row
// its elapsed time: a row further back makes that elapsed time skewed anyway.
int64_t plan_context_seconds(const RateRules& rules);

// Raw rows of days before the returned day boundary may be removed: older
// than `days` days, and a day clear of what the next run may re-check.
// Returns INT64_MIN when `days` is 0 (nothing is removed).
int64_t plan_raw_cutoff(int64_t now, int32_t days, const TableState& state, int64_t lookback,
                        int64_t context);

// Steps before the returned day boundary are older than `days` days; INT64_MIN
// when `days` is 0.
int64_t plan_step_cutoff(int64_t now, int32_t days);

// Of the steps computed from raw rows, those the store lacks or holds with
// other figures (both lists of one id, ascending). Steps before
// `counts_only_before` (the day after the newest day whose raw rows retention
// may have removed: their first rows may miss the row before them) are
// written only when their row count or sum differs.
std::vector<StepRecord> plan_steps_to_write(const std::vector<StepRecord>& computed,
                                            const std::vector<StepRecord>& stored,
                                            int64_t counts_only_before);

// The `counts_only_before` of a table in `state`.
int64_t plan_counts_only_before(const TableState& state);

// Whether every hour of a day holds in its stored step exactly the raw rows
// (count and sum) the raw table holds now, and the day has raw rows at all.
bool plan_day_consolidated(const std::vector<StepRecord>& raw_hours,
                           const std::vector<StepRecord>& stored_hours);

// The raw rows of a day, from its hours.
uint64_t plan_day_rows(const std::vector<StepRecord>& hours);
