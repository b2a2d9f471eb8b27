// Tests of the JSON string writer: the escapes, the UTF-8 rules and the
// replacement of every byte that is not well-formed UTF-8.
#include "inventory/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Compares json_string with expected texts, checks utf8_sequence_length at the edges of the valid
// ranges, and then runs both over every string of one or two bytes. The last test uses the length
// function to step through the writer's output, so it relies on the table test before it. Inputs
// are std::string because a NUL may stand inside them.
struct Case {
  const char* what;
  std::string in;
  std::string out;
};

TEST(JsonTextTest, WritesEachKindOfByteAsExpected) {
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "eth0", R"("eth0")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"markup", "<b>&'x'</b>", R"("\u003cb\u003e\u0026\u0027x\u0027\u003c/b\u003e")"},
      {"NUL", "a\0b"s, R"("a\u0000b")"},
      {"controls", "\t\n\r\x1f\x7f", R"("\u0009\u000a\u000d\u001f\u007f")"},
      {"slash kept", "Gi0/1", R"("Gi0/1")"},
      {"two-byte", "gr\xc3\xbc\xc3\x9f", "\"gr\xc3\xbc\xc3\x9f\""},
      {"three-byte", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
      {"four-byte", "\xf0\x9f\x90\x99", "\"\xf0\x9f\x90\x99\""},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"stray continuation", "a\x80z", R"("a\ufffdz")"},
      {"Latin-1 byte", "caf\xe9", R"("caf\ufffd")"},
      {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"overlong three-byte", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"cut sequence at the end", "x\xe2\x82", R"("x\ufffd\ufffd")"},
      {"cut sequence before ASCII", "\xe2\x82z", R"("\ufffd\ufffdz")"},
      {"0xFF", "\xff", R"("\ufffd")"},
      {"all hostile at once", "\"<script>\\\0\xff"s,
       R"("\"\u003cscript\u003e\\\u0000\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.what;
}

// A length of 0 means that no well-formed sequence starts the text, which includes the empty text.
// The pairs sit on both sides of a limit: e0 9f 80 is overlong and gives 0, while e0 a0 80 is the
// first valid one and gives 3.
TEST(JsonTextTest, SequenceLengthFollowsTheWellFormedTable) {
  const struct {
    std::string in;
    size_t length;
  } cases[] = {
      {"", 0},          {"A", 1},          {"\x7f", 1},         {"\x80", 0},
      {"\xc1\xbf", 0},  {"\xc2\x80", 2},   {"\xdf\xbf", 2},     {"\xe0\x9f\x80", 0},
      {"\xe0\xa0\x80", 3}, {"\xed\x9f\xbf", 3}, {"\xed\xa0\x80", 0}, {"\xef\xbf\xbf", 3},
      {"\xf0\x8f\xbf\xbf", 0}, {"\xf0\x90\x80\x80", 4}, {"\xf4\x8f\xbf\xbf", 4},
      {"\xf4\x90\x80\x80", 0}, {"\xf5\x80\x80\x80", 0}, {"\xc3", 0}, {"\xc3(", 0},
  };
  for (const auto& c : cases) {
    std::string hex;
    // Lists the bytes in decimal, since the input itself may not be printable.
    for (unsigned char b : c.in) hex += std::to_string(b) + " ";
    EXPECT_EQ(utf8_sequence_length(c.in), c.length) << hex;
  }
}

// Every string of one or two bytes: the output is quoted, ASCII outside the
// well-formed sequences it kept, with no raw control character or markup byte,
// and at most 6 bytes per input byte.
TEST(JsonTextTest, EveryTwoByteStringGivesSafeJson) {
  // Here b = -1 stands for the string of a alone, so each a gives 257 strings.
  for (int a = 0; a < 256; a++)
    for (int b = -1; b < 256; b++) {
      std::string in(1, static_cast<char>(a));
      if (b >= 0) in += static_cast<char>(b);
      const std::string out = json_string(in);
      // Must hold before front and back are used, which need a non-empty string.
      ASSERT_GE(out.size(), 2u);
      ASSERT_LE(out.size(), 2 + 6 * in.size()) << a << " " << b;
      ASSERT_EQ(out.front(), '"');
      ASSERT_EQ(out.back(), '"');
      for (size_t i = 1; i + 1 < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        ASSERT_FALSE(c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '&') << a << " " << b;
        if (c == '\\') {
          ASSERT_NE(std::string("\"\\u").find(out[i + 1]), std::string::npos) << out;
          i += out[i + 1] == 'u' ? 6 : 2;
          continue;
        }
        ASSERT_NE(c, '"') << "unescaped quote for " << a << " " << b;
        const size_t n = utf8_sequence_length(std::string_view(out).substr(i));
        // Also keeps the loop moving, as a length of 0 would leave i where it is.
        ASSERT_GT(n, 0u) << "invalid UTF-8 out for " << a << " " << b;
        i += n;
      }
    }
}

}  // namespace
