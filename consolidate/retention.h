// Retention of one data table: raw rows, hour steps and day steps older than
// their configured ages removed, a day of one id per transaction, and only
// where the coarser steps hold exactly what is removed.
//
// Raw rows of a day go only when every hour step of that day holds the count
// and sum of the raw rows the table holds at that moment, and the DELETE in
// the same transaction removes exactly that many rows (otherwise it is rolled
// back: a row that arrived meanwhile keeps its day). Hour steps of a day go
// only when the day step equals their merge. Under READ COMMITTED the DELETE
// locks the rows it removes, of one id and one old day, never the gap at the
// newest row of an id where the poller inserts.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>

#include "consolidate/consolidate_run.h"

struct RetentionAges {
  int32_t raw_days = 0;   // 0: raw rows stay
  int32_t hour_days = 0;  // 0: hour steps stay
  int32_t day_days = 0;   // 0: day steps stay
};

// Removes what is older than `ages` in `table` and its steps. Returns 0; -1 on
// error (what was removed is consistent: every removal is one transaction).
int retain_table(MYSQL* conn, const std::string& table, const RunSettings& settings,
                 const RetentionAges& ages, RunCounts* counts);
