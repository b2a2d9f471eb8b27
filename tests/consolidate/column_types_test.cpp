// Tests of the column checks: which tables are data tables by their types, and
// how large a sum each step table column holds.
#include "consolidate/column_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Describes table columns by hand, so that the checks run without a database. data_table_mismatch
// gets whole column lists and answers with an empty text or the first reason against them.
// column_capacity turns one column's type into the largest sum it holds; step_sum_limits does so
// for a step table, and first_step_over uses those limits to find a step that would not fit.
TableColumn col(const char* name, const char* data_type, const char* column_type, int precision = 0,
                int scale = 0) {
  return TableColumn{name, data_type, column_type, precision, scale};
}

// These three together make a data table; most refused cases below replace or drop one of them.
const TableColumn kId = col("id", "int", "int(11)");
const TableColumn kTime = col("dtime", "datetime", "datetime");
const TableColumn kCounter = col("counter", "bigint", "bigint(20) unsigned");

TEST(DataTableMismatch, OnlyTheDataTablesTypes) {
  // The order of columns does not matter. Signedness shows only in the full column type: both
  // kinds of bigint have the data type "bigint", so a check of that alone would accept a signed
  // counter.
  const struct {
    std::vector<TableColumn> columns;
    const char* want;  // "" for a data table
  } cases[] = {
      {{kId, kTime, kCounter}, ""},
      {{kCounter, kId, kTime}, ""},
      {{kId, kTime, col("counter", "bigint", "bigint(20)")},
       "column `counter` is bigint(20), not bigint unsigned"},
      {{kId, kTime, col("counter", "int", "int(10) unsigned")},
       "column `counter` is int(10) unsigned, not bigint unsigned"},
      {{kId, kTime, col("counter", "decimal", "decimal(20,0)", 20, 0)},
       "column `counter` is decimal(20,0), not bigint unsigned"},
      {{col("id", "int", "int(10) unsigned"), kTime, kCounter},
       "column `id` is int(10) unsigned, not int"},
      {{col("id", "bigint", "bigint(20)"), kTime, kCounter}, "column `id` is bigint(20), not int"},
      {{kId, col("dtime", "timestamp", "timestamp"), kCounter},
       "column `dtime` is timestamp, not datetime"},
      {{kId, kCounter}, "no column `dtime`"},
      {{kId, kTime, kCounter, col("note", "varchar", "varchar(10)")},
       "columns other than `id`, `dtime`, `counter`"},
      {{}, "no such table"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const TableColumn& t : c.columns) shown += t.name + " " + t.column_type + "; ";
    EXPECT_EQ(data_table_mismatch(c.columns), c.want) << shown;
  }
}

TEST(ColumnCapacity, IntegersAndWholeDecimals) {
  // A decimal of 30 digits holds thirty nines. With 39 or 65 digits it could hold more than a
  // StepSum can, so the capacity stops at 2^128 - 1. Types with decimals, floating point or text
  // give 0, meaning that no sum above zero fits.
  const struct {
    TableColumn column;
    const char* want;  // step_sum_text of the capacity
  } cases[] = {
      {col("s", "bigint", "bigint(20) unsigned"), "18446744073709551615"},
      {col("s", "bigint", "bigint(20)"), "9223372036854775807"},
      {col("s", "int", "int(10) unsigned"), "4294967295"},
      {col("s", "decimal", "decimal(39,0)", 39, 0), "340282366920938463463374607431768211455"},
      {col("s", "decimal", "decimal(30,0)", 30, 0), "999999999999999999999999999999"},
      {col("s", "decimal", "decimal(65,0)", 65, 0), "340282366920938463463374607431768211455"},
      {col("s", "decimal", "decimal(30,2)", 30, 2), "0"},
      {col("s", "double", "double"), "0"},
      {col("s", "varchar", "varchar(40)"), "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(step_sum_text(column_capacity(c.column)), c.want) << c.column.column_type;
}

TEST(StepSumLimits, TheStepsThatDoNotFit) {
  const std::vector<TableColumn> old_table = {
      col("id", "int", "int(11)"), col("sum_counter", "bigint", "bigint(20) unsigned"),
      col("rated_counter", "bigint", "bigint(20) unsigned")};
  const std::vector<TableColumn> new_table = {
      col("sum_counter", "decimal", "decimal(39,0)", 39, 0),
      col("rated_counter", "decimal", "decimal(39,0)", 39, 0)};
  // The first step just fits an unsigned bigint, the second is one too large, and the third
  // exceeds it only in its rated sum. The value is widened to StepSum before adding, as UINT64_MAX
  // + 1 would wrap to 0 in 64 bits.
  std::vector<StepRecord> steps(3);
  steps[0].sum_counter = UINT64_MAX;
  steps[1].sum_counter = StepSum{UINT64_MAX} + 1;
  steps[2].rated_counter = StepSum{UINT64_MAX} * 2;
  // The result points into the vector passed in, so comparing addresses shows which step was
  // found.
  EXPECT_EQ(first_step_over(steps, step_sum_limits(old_table)), &steps[1]);
  // This vector is a temporary, so the pointer may be compared with null here but not kept.
  EXPECT_EQ(first_step_over({steps[0], steps[2]}, step_sum_limits(old_table)) != nullptr, true)
      << "the rated sum counts too";
  EXPECT_EQ(first_step_over(steps, step_sum_limits(new_table)), nullptr);
  EXPECT_EQ(first_step_over({steps[0]}, step_sum_limits(old_table)), nullptr);
  EXPECT_EQ(first_step_over({StepRecord{}}, step_sum_limits({})), nullptr) << "zeros fit anywhere";
  EXPECT_NE(first_step_over({steps[0]}, step_sum_limits({})), nullptr)
      << "a table without the columns holds no sum";
}

}  // namespace
