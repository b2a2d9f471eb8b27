// Tests of the bounded field copy and the SQL identifier quoting.
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/db_session.h"

namespace {

// Checks that copy_field cuts to the field's size and returns the length kept, and that
// sql_identifier quotes names.
TEST(CopyFieldTest, CutsFillsAndTerminates) {
  char field[8];
  // The filler shows that the zeros after "abc" come from copy_field.
  memset(field, 'x', sizeof field);
  EXPECT_EQ(copy_field(field, "abc"), 3u);
  EXPECT_STREQ(field, "abc");
  for (size_t i = 3; i < sizeof field; i++) EXPECT_EQ(field[i], '\0') << i;
  // Eight bytes hold seven characters and the terminator.
  EXPECT_EQ(copy_field(field, "0123456789"), 7u);
  EXPECT_STREQ(field, "0123456");
  EXPECT_EQ(copy_field(field, ""), 0u);
  EXPECT_STREQ(field, "");
}

TEST(SqlIdentifierTest, DoublesEveryBackquote) {
  // Two backquotes become four, plus the enclosing pair: six.
  const std::pair<const char*, const char*> cases[] = {
      {"ifin", "`ifin`"},
      {"a`b", "`a``b`"},
      {"`; DROP TABLE x; --", "```; DROP TABLE x; --`"},
      {"``", "``````"},
      {"", "``"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(sql_identifier(name), want) << name;
}

}  // namespace
