// Tests of the target lines of a discovered interface: speed, the 32-bit
// limit, which counter each direction gets, and the line text.
#include "discover/target_lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "poller/target_list.h"

namespace {

TEST(InterfaceSpeed, Table) {
  const struct {
    std::optional<uint32_t> speed;
    std::optional<uint32_t> high;
    uint64_t bits;
  } cases[] = {
      {100000000u, 100u, 100000000u},
      {100000000u, std::nullopt, 100000000u},
      {4294967295u, 10000u, 10000000000ull},      // saturated ifSpeed: ifHighSpeed
      {4294967295u, std::nullopt, 4294967295u},
      {4294967295u, 0u, 4294967295u},
      {std::nullopt, 40000u, 40000000000ull},
      {std::nullopt, std::nullopt, 0},
      {0u, 0u, 0},
  };
  for (const auto& c : cases) {
    IfEntry e;
    e.speed = c.speed;
    e.high_speed = c.high;
    EXPECT_EQ(interface_speed(e), c.bits) << c.bits;
  }
}

TEST(Counter32Limit, Table) {
  const struct {
    uint64_t speed;
    uint32_t interval;
    int64_t limit;
  } cases[] = {
      {100000000, 300, 7500000000LL},   // 100 Mbit/s: 3.75e9 octets in 300 s, twice
      {10000000, 300, 750000000LL},
      {54000000, 300, 4050000000LL},
      {1000000000, 10, 2500000000LL},
      {0, 300, 0},                      // speed unknown: no limit
      {100000000, 0, 0},
      {UINT64_MAX, 4294967295u, INT64_MAX},  // saturates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counter32_limit(c.speed, c.interval), c.limit) << c.speed << " " << c.interval;
  }
}

TEST(InterfaceLines, SixtyFourBitWhereTheAgentHasItElse32BitWithLimit) {
  IfEntry e;
  e.if_index = 11003;
  e.speed = 100000000;
  e.has_in32 = e.has_out32 = true;
  e.has_in64 = true;  // only the in direction has a 64-bit counter
  const std::vector<TargetLine> lines = interface_lines(e, 300);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].oid, ".1.3.6.1.2.1.31.1.1.1.6.11003");
  EXPECT_EQ(lines[0].bits, 64);
  EXPECT_EQ(lines[0].table, "ifInOctets");
  EXPECT_EQ(lines[0].limit, 0);
  EXPECT_EQ(lines[1].oid, ".1.3.6.1.2.1.2.2.1.16.11003");
  EXPECT_EQ(lines[1].bits, 32);
  EXPECT_EQ(lines[1].table, "ifOutOctets");
  EXPECT_EQ(lines[1].limit, 7500000000LL);

  e.has_out64 = true;
  EXPECT_EQ(interface_lines(e, 300)[1].oid, ".1.3.6.1.2.1.31.1.1.1.10.11003");
  IfEntry no_counters;
  no_counters.if_index = 4;
  EXPECT_TRUE(interface_lines(no_counters, 300).empty());
}

TEST(FormatTargetLine, SixOrSevenFields) {
  EXPECT_EQ(format_target_line("127.0.0.1:1161", {".1.3.6.1.2.1.31.1.1.1.6.3", 64, "ifInOctets", 0},
                               "public", 7),
            "127.0.0.1:1161 .1.3.6.1.2.1.31.1.1.1.6.3 64 public ifInOctets 7");
  EXPECT_EQ(format_target_line("router", {".1.3.6.1.2.1.2.2.1.10.7", 32, "ifInOctets", 3750000000LL},
                               "c", 102),
            "router .1.3.6.1.2.1.2.2.1.10.7 32 c ifInOctets 102 3750000000");
}

// The lines kelpdiscover writes for an interface are read by the poller's
// parser as written: oid, bits, table, id, and the limit (or, with none, the
// configured one).
TEST(FormatTargetLine, ThePollerReadsWhatIsWritten) {
  IfEntry e;
  e.if_index = 11003;
  e.speed = 100000000;
  e.has_in32 = e.has_out32 = e.has_in64 = true;
  const struct {
    std::string host;
    std::string community;
    int32_t id;
  } agents[] = {{"127.0.0.1:1161", "public", 7}, {"[::1]:16100", "s3cr#t", 2147483647}};
  for (const auto& a : agents) {
    for (const TargetLine& line : interface_lines(e, 300)) {
      const std::string text = format_target_line(a.host, line, a.community, a.id) + "\n";
      Target t;
      ASSERT_EQ(parse_target_line(text.c_str(), 777, &t), 0) << text;
      EXPECT_EQ(t.host, a.host);
      EXPECT_EQ(t.oid, line.oid);
      EXPECT_EQ(t.bits, line.bits);
      EXPECT_EQ(t.community, a.community);
      EXPECT_EQ(t.table, line.table);
      EXPECT_EQ(t.interface_id, a.id);
      EXPECT_EQ(t.oor, line.limit > 0 ? line.limit : 777);
      EXPECT_EQ(highest_listed_id(text), a.id);
    }
  }
}

// Every target line's id is taken, whoever wrote it; the lines the poller skips
// and fields that are no id are not.
TEST(HighestListedId, Table) {
  const struct {
    const char* text;
    int64_t id;
  } cases[] = {
      {"", 0},
      {"h .1.3 64 public ifInOctets 7\n", 7},
      {"h .1.3 64 public ifInOctets 7 1000\nh .1.3 32 public t 12\nh .1.3 32 public t 9", 12},
      {"# h .1.3 64 public t 99\n h .1.3 64 public t 98\n\th .1.3 64 public t 5\n", 5},
      {"h .1.3 64 public t 2147483647\r\n", 2147483647},
      {"h .1.3 64 public t 2147483648\nh .1.3 64 public t -4\nh .1.3 64 public t x1\n", 0},
      {"h .1.3 64 public t +21\nh .1.3 64 public t 22x\n", 22},
      {"h .1.3 64 public t\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(highest_listed_id(c.text), c.id) << c.text;
}

// Every id the poller reads is taken: each line alone, as read_target_list
// skips it or parse_target_line takes it (a line it refuses may count too).
TEST(HighestListedId, AgreesWithThePollersParser) {
  const char* lines[] = {
      "h .1.3 64 public ifInOctets 7",
      "h .1.3 32 public t 12 1000",
      "h\t.1.3\t32\tpublic\tt\t13",
      "\th .1.3 64 public t 14",
      "h .1.3 64 public t 15\r",
      "h .1.3 64 public t 2147483647",
      "h .1.3 64 public t 0",
      "# h .1.3 64 public t 99",
      " h .1.3 64 public t 98",
      "h .1.3 64 public t",
      "h .1.3 x public t 16",
      "h .1.3 64 public t 17x",
      "h .1.3 64 public t +18",
      "h .1.3 64 public t 19 1000x",
      "h .1.3 64 public t 2147483648",
  };
  size_t accepted = 0;
  for (const char* line : lines) {
    Target t{};
    const bool skipped = line[0] == '#' || line[0] == ' ' || line[0] == '\0';
    if (skipped || parse_target_line(line, 0, &t) != 0) continue;
    accepted++;
    EXPECT_EQ(highest_listed_id(std::string(line) + "\n"), t.interface_id > 0 ? t.interface_id : 0)
        << line;
  }
  EXPECT_EQ(accepted, 10u);
}

}  // namespace
