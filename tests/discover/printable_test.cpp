// Tests of the printable forms of an agent's bytes.
#include "discover/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Runs printable_ascii and quoted_text on the same bytes: the first puts one ? for each
// unprintable byte, the second keeps its value as \x and two hex digits.
TEST(Printable, AsciiAndQuoted) {
  // With limit 3, "abcdef" is cut to abc, and only the quoted form marks the cut, with dots after
  // the closing quote.
  const struct {
    std::string bytes;
    size_t limit;
    const char* ascii;
    const char* quoted;
  } cases[] = {
      {"Fa3/0/1", 64, "Fa3/0/1", "\"Fa3/0/1\""},
      {"", 64, "", "\"\""},
      {"a\"b\\c", 64, "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"nul\0end"s, 64, "nul?end", "\"nul\\x00end\""},
      {"x\n# end\r", 64, "x?# end?", "\"x\\x0a# end\\x0d\""},
      {"\xff\xfe\xc3\x28", 64, "?" "?" "?(", "\"\\xff\\xfe\\xc3(\""},
      {"tab\there", 64, "tab?here", "\"tab\\x09here\""},
      {"abcdef", 3, "abc", "\"abc\"..."},
      {"<b>&</b>", 64, "<b>&</b>", "\"<b>&</b>\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable_ascii(c.bytes, c.limit), c.ascii) << c.quoted;
    EXPECT_EQ(quoted_text(c.bytes, c.limit), c.quoted) << c.quoted;
  }
}

}  // namespace
