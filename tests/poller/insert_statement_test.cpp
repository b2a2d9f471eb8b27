// Tests of the multi-row INSERT text: the rows, the bounds and the table name.
#include "poller/insert_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares build_insert's result with literal statements, then drives it in a loop as a caller
// with more rows than one statement holds. The return value is the number of leading rows taken,
// and the loop uses it to advance the row pointer. The tables pin the exact text, the loop only
// size, first id and progress.
TEST(BuildInsert, RowsAndTheirBounds) {
  const std::vector<InsertRow> rows = {{1, 10}, {2, 18446744073709551615ULL}, {-3, 0}};
  const std::string head = "INSERT INTO `t` VALUES ";
  const std::string r1 = "(1, NOW(), 10)";
  // The separating comma counts against max_bytes with the row it precedes: 23 + 14 + 33 = 70
  // bytes hold two rows, 69 hold one.
  const std::string r2 = ",(2, NOW(), 18446744073709551615)";
  const std::string r3 = ",(-3, NOW(), 0)";
  const struct {
    size_t count;
    size_t max_rows;
    size_t max_bytes;
    size_t taken;
    std::string text;
  } cases[] = {
      {3, 10, 1000, 3, head + r1 + r2 + r3},
      {3, 2, 1000, 2, head + r1 + r2},                               // the row limit
      {3, 10, head.size() + r1.size() + r2.size(), 2, head + r1 + r2},  // exactly full
      {3, 10, head.size() + r1.size() + r2.size() - 1, 1, head + r1},
      {3, 10, head.size() + r1.size() - 1, 0, ""},                   // not even one row
      {0, 10, 1000, 0, ""},
      {3, 0, 1000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " rows, at most " << c.max_rows << " and "
                                    << c.max_bytes << " bytes");
    // Earlier text must be gone even when no row is taken and the result is empty.
    std::string out = "old";
    EXPECT_EQ(build_insert("t", rows.data(), c.count, c.max_rows, c.max_bytes, &out), c.taken);
    EXPECT_EQ(out, c.text);
    EXPECT_LE(out.size(), c.max_bytes);
  }
}

TEST(BuildInsert, TableNameIsOneQuotedIdentifier) {
  const InsertRow row{7, 1};
  // Doubling a backquote keeps it inside the identifier, so the third name cannot end the quoting
  // early.
  const struct {
    const char* table;
    const char* text;
  } cases[] = {
      {"traffic", "INSERT INTO `traffic` VALUES (7, NOW(), 1)"},
      {"a`b", "INSERT INTO `a``b` VALUES (7, NOW(), 1)"},
      {"x` VALUES (1,NOW(),1); DROP TABLE y; -- ",
       "INSERT INTO `x`` VALUES (1,NOW(),1); DROP TABLE y; -- ` VALUES (7, NOW(), 1)"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(build_insert(c.table, &row, 1, 10, 1000, &out), 1u) << c.table;
    EXPECT_EQ(out, c.text);
  }
}

// Many rows in statements of a bounded size: every row in exactly one of them.
TEST(BuildInsert, ConsecutiveStatementsTakeEveryRowOnce) {
  std::vector<InsertRow> rows;
  for (int i = 0; i < 2500; ++i) rows.push_back({i, static_cast<uint64_t>(i) * 1000});
  size_t done = 0;
  int statements = 0;
  std::string out;
  while (done < rows.size()) {
    const size_t taken = build_insert("t", rows.data() + done, rows.size() - done, 1000, 4096, &out);
    // Taking no row would leave done unchanged and the loop endless, hence the fatal check.
    ASSERT_GT(taken, 0u);
    EXPECT_LE(out.size(), 4096u);
    // Ids equal indexes, so this finds the row at which the previous statement stopped.
    EXPECT_NE(out.find("(" + std::to_string(done) + ", NOW(), "), std::string::npos);
    done += taken;
    ++statements;
  }
  EXPECT_EQ(done, rows.size());
  // The row bound alone would give three statements: 1000, 1000 and 500 rows.
  EXPECT_GT(statements, 3) << "the byte bound, not the row bound, cut these";
}

}  // namespace
