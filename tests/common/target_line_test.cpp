// Tests of the target line: every line the writer makes is read back by the
// parser with the same fields (or refused where a field is past its width),
// and its listed id is the id the parser reads.
#include "common/target_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int64_t kConfiguredOor = 777;

struct LineCase {
  std::string host;
  std::string oid;
  int bits;
  std::string community;
  std::string table;
  int32_t id;
  int64_t limit;  // written only when above 0
  int parsed;     // what parse_target_line_fields returns for the text
};

TEST(TargetLine, WrittenLinesReadBack) {
  const std::string w63(63, 'h');
  const std::string w64(64, 'h');
  const std::string oid127 = "." + std::string(126, '1');
  const std::string oid128 = "." + std::string(127, '1');
  const LineCase cases[] = {
      {"192.0.2.1", ".1.3.6.1.2.1.31.1.1.1.6.3", 64, "public", "ifInOctets", 1, 0, 0},
      {"router", ".1.3.6.1.2.1.2.2.1.10.7", 32, "public", "ifInOctets", 42, 3750000000LL, 0},
      {"127.0.0.1:1161", ".1.3.6.1.2.1.31.1.1.1.10.2", 64, "c-1", "ifOutOctets", 7, 0, 0},
      {"[2001:db8::2]:16100", ".1.3.6.1.2.1.2.2.1.16.1", 32, "s3cr#t", "ifOutOctets", 9, 1, 0},
      {"r", ".1.3", 0, "c", "t", 2147483647, INT64_MAX, 0},
      {"r", "1.3.6", 65535, "c", "t", -2147483647 - 1, 0, 0},
      // The widest fields the reader takes, and one character more.
      {w63, oid127, 64, w63, w63, 5, 0, 0},
      {w64, ".1.3", 64, "c", "t", 5, 0, -1},
      {"r", oid128, 64, "c", "t", 5, 0, -1},
      {"r", ".1.3", 64, w64, "t", 5, 0, -1},
      {"r", ".1.3", 64, "c", w64, 5, 0, -1},
      // Bits past 16 bits are refused.
      {"r", ".1.3", 65536, "c", "t", 5, 0, -1},
  };
  for (const LineCase& c : cases) {
    const std::string text =
        target_line_text(c.host, c.oid, c.bits, c.community, c.table, c.id, c.limit);
    TargetLineFields f;
    ASSERT_EQ(parse_target_line_fields(text.c_str(), kConfiguredOor, &f), c.parsed) << text;
    EXPECT_FALSE(target_line_skipped(text.front())) << text;
    if (c.parsed != 0) continue;
    EXPECT_EQ(f.host, c.host) << text;
    EXPECT_EQ(f.oid, c.oid) << text;
    EXPECT_EQ(f.bits, c.bits) << text;
    EXPECT_EQ(f.community, c.community) << text;
    EXPECT_EQ(f.table, c.table) << text;
    EXPECT_EQ(f.interface_id, c.id) << text;
    EXPECT_EQ(f.oor, c.limit > 0 ? c.limit : kConfiguredOor) << text;
    EXPECT_EQ(target_line_listed_id(text), c.id > 0 ? c.id : 0) << text;
    // As the poller reads it from the file: with its newline.
    TargetLineFields g;
    ASSERT_EQ(parse_target_line_fields((text + "\n").c_str(), kConfiguredOor, &g), 0) << text;
    EXPECT_EQ(g.interface_id, c.id) << text;
    EXPECT_EQ(g.oor, f.oor) << text;
  }
}

TEST(TargetLine, TheWrittenFormat) {
  EXPECT_EQ(target_line_text("h", ".1.3", 64, "public", "ifInOctets", 3, 0),
            "h .1.3 64 public ifInOctets 3");
  EXPECT_EQ(target_line_text("h", ".1.3", 32, "public", "ifInOctets", 3, 125),
            "h .1.3 32 public ifInOctets 3 125");
  EXPECT_EQ(target_line_text("h", ".1.3", 32, "public", "ifInOctets", 3, -1),
            "h .1.3 32 public ifInOctets 3");
}

TEST(TargetLine, SkippedLines) {
  for (const char first : {'#', ' ', '\n'}) EXPECT_TRUE(target_line_skipped(first)) << first;
  for (const char first : {'h', '\t', '1', '\r'}) EXPECT_FALSE(target_line_skipped(first)) << first;
}

}  // namespace
