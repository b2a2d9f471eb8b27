// Tests of the step schema: the step table names both programs use, the
// column lists and definition, and the decimal text of sums past 2^64.
#include "common/step_schema.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StepSchema, TableNames) {
  EXPECT_EQ(step_table_name("kelp", "ifInOctets", kStepLevels[0].suffix),
            "`kelp_steps`.`ifInOctets_hour`");
  EXPECT_EQ(step_table_name("kelp", "ifOutOctets", kStepLevels[1].suffix),
            "`kelp_steps`.`ifOutOctets_day`");
  EXPECT_EQ(step_table_name("k`p", "t`x", "_day"), "`k``p_steps`.`t``x_day`");
  // 64 characters is the server's limit for either name.
  EXPECT_NE(step_table_name(std::string(58, 'd'), std::string(59, 't'), "_hour"), "");
  EXPECT_EQ(step_table_name(std::string(59, 'd'), "t", "_hour"), "");
  EXPECT_EQ(step_table_name("d", std::string(60, 't'), "_hour"), "");
}

TEST(StepSchema, ColumnsAndDefinition) {
  using C = StepColumn;
  EXPECT_EQ(step_column_list({C::kSumCounter, C::kLastTime, C::kRateLast}),
            "`sum_counter`, `last_time`, `rate_last`");
  EXPECT_EQ(step_columns_all(),
            "`id`, `step`, `nrows`, `sum_counter`, `first_time`, `last_time`, `rated`, "
            "`rated_counter`, `rated_seconds`, `rate_sum`, `rate_max`, `rate_last`");
  EXPECT_EQ(create_step_table_sql("`d_steps`.`t_hour`"),
            "CREATE TABLE IF NOT EXISTS `d_steps`.`t_hour` (`id` INT NOT NULL, `step` BIGINT NOT "
            "NULL, `nrows` INT UNSIGNED NOT NULL, `sum_counter` DECIMAL(39,0) NOT NULL, "
            "`first_time` BIGINT NOT NULL, `last_time` BIGINT NOT NULL, `rated` INT UNSIGNED NOT "
            "NULL, `rated_counter` DECIMAL(39,0) NOT NULL, `rated_seconds` BIGINT UNSIGNED NOT "
            "NULL, `rate_sum` DOUBLE NOT NULL, `rate_max` DOUBLE NOT NULL, `rate_last` DOUBLE "
            "NULL, PRIMARY KEY (`id`, `step`)) ENGINE=InnoDB");
}

// What kelpconsolidate writes as a sum's text the plotter reads back as the same value.
TEST(StepSchema, SumTextRoundTrip) {
  const StepSum two64 = StepSum{1} << 64;
  const StepSum sums[] = {0,          1, 18446744073709551615u, two64, two64 * 4294967295u + 12345,
                          kStepSumMax};
  for (const StepSum v : sums) {
    const std::string text = step_sum_text(v);
    StepSum back = 7;
    ASSERT_EQ(parse_step_sum(text.c_str(), &back), 0) << text;
    EXPECT_TRUE(back == v) << text;
  }
  EXPECT_EQ(step_sum_text(two64), "18446744073709551616");
}

}  // namespace
