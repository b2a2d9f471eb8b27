// Tests of the step store's statement texts over the step schema: the columns
// read and written, and the update of a step written again.
#include "consolidate/step_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pins the exact SQL text that reads step rows and writes them, so a renamed, moved or dropped
// column shows as a string difference. Both statements list the same twelve columns in the same
// order, and no database is needed.
TEST(StepStoreSql, StoredStepsAndWrittenSteps) {
  // The range is half open: a step at 7200 belongs to the next range, so neighbouring ranges never
  // read a step twice.
  EXPECT_EQ(stored_steps_sql("`d_steps`.`t_hour`", {3, 5}, 3600, 7200),
            "SELECT `id`, `step`, `nrows`, `sum_counter`, `first_time`, `last_time`, `rated`, "
            "`rated_counter`, `rated_seconds`, `rate_sum`, `rate_max`, `rate_last` FROM "
            "`d_steps`.`t_hour` WHERE `id` IN (3,5) AND `step` >= 3600 AND `step` < 7200 ORDER BY "
            "`id`, `step`");
  StepRecord a;
  a.id = 3;
  a.step = 3600;
  a.nrows = 2;
  // 2^64 + 1 does not fit in 64 bits, so its digits in the statement show that the sum is written
  // in full.
  a.sum_counter = (StepSum{1} << 64) + 1;
  a.first_time = 3600;
  a.last_time = 3900;
  a.rated = 1;
  a.rated_counter = 7;
  a.rated_seconds = 300;
  a.rate_sum = 0.5;
  a.rate_max = 0.25;
  StepRecord b = a;
  b.id = 5;
  // Without this flag rate_last is written as NULL, as for the first record.
  b.has_last = true;
  b.rate_last = 2;
  EXPECT_EQ(write_steps_sql("`d_steps`.`t_hour`", std::vector<StepRecord>{a, b}),
            "INSERT INTO `d_steps`.`t_hour` (`id`, `step`, `nrows`, `sum_counter`, `first_time`, "
            "`last_time`, `rated`, `rated_counter`, `rated_seconds`, `rate_sum`, `rate_max`, "
            "`rate_last`) VALUES (3,3600,2,18446744073709551617,3600,3900,1,7,300,0.5,0.25,NULL),"
            "(5,3600,2,18446744073709551617,3600,3900,1,7,300,0.5,0.25,2) ON DUPLICATE KEY UPDATE "
            "`nrows`=VALUES(`nrows`), `sum_counter`=VALUES(`sum_counter`), "
            "`first_time`=VALUES(`first_time`), `last_time`=VALUES(`last_time`), "
            "`rated`=VALUES(`rated`), `rated_counter`=VALUES(`rated_counter`), "
            "`rated_seconds`=VALUES(`rated_seconds`), `rate_sum`=VALUES(`rate_sum`), "
            "`rate_max`=VALUES(`rate_max`), `rate_last`=VALUES(`rate_last`)");
  EXPECT_EQ(state_table_name("kelp"), "`kelp_steps`.`consolidate_state`");
}

}  // namespace
