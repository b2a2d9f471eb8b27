// Column types: whether a table's columns are those of a data table, and how
// large a sum the columns of a step table hold, as pure functions over what
// the server's catalogue says of each column.
#pragma once

#include <string>
#include <vector>

#include "consolidate/step_record.h"

// One column as information_schema.COLUMNS describes it.
struct TableColumn {
  std::string name;         // COLUMN_NAME
  std::string data_type;    // DATA_TYPE, e.g. "bigint", "decimal"
  std::string column_type;  // COLUMN_TYPE, e.g. "bigint(20) unsigned", "decimal(39,0)"
  int precision = 0;        // NUMERIC_PRECISION (0 when NULL)
  int scale = 0;            // NUMERIC_SCALE (0 when NULL)
};

// "" when `columns` are exactly a data table's: `id` INT (signed), `dtime`
// DATETIME, `counter` BIGINT UNSIGNED, in any order (the layout of
// sql/schema.sql). Otherwise what differs, e.g. "column `counter` is
// bigint(20), not bigint unsigned"; "no such table" for no columns.
std::string data_table_mismatch(const std::vector<TableColumn>& columns);

// The largest sum the integer or DECIMAL(M,0) column `c` holds exactly;
// 0 when it holds none (a floating or fixed-point column with a scale, a
// text): a step's sums can then not be stored exactly.
StepSum column_capacity(const TableColumn& c);

// The largest sum that each of the sum columns (`sum_counter` and
// `rated_counter`) of a step table holds.
struct StepSumLimits {
  StepSum sum_counter = 0;
  StepSum rated_counter = 0;
};

// The limits of a step table from its columns (a column missing holds 0).
StepSumLimits step_sum_limits(const std::vector<TableColumn>& columns);

// The first of `steps` with a sum past `limits`, or null when all fit.
const StepRecord* first_step_over(const std::vector<StepRecord>& steps,
                                  const StepSumLimits& limits);
