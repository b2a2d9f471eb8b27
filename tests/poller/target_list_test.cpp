// Tests of the target list reader: line parser, out-of-range field, the file
// format, and the mark / merge / sweep of a reload.
#include "poller/target_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/config.h"

namespace {

constexpr int64_t kConfiguredOor = 777;

class TargetListTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);
    config.verbosity = 0;
    config.OutOfRange = kConfiguredOor;
    char tmpl[] = "/tmp/kelp_target_list_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/targets";
  }
  void TearDown() override {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  void write_list(const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  int read() { return read_target_list(path.c_str(), hash.get()); }
  // The targets in cursor order.
  std::vector<Target*> all() {
    std::vector<Target*> out;
    reset_cursor(hash.get());
    for (Target* t; (t = next_target(hash.get())) != nullptr;) out.push_back(t);
    return out;
  }
  Target* find(const char* host, int id) {
    for (Target* t : all()) {
      if (std::string(t->host) == host && t->interface_id == id) return t;
    }
    return nullptr;
  }

  std::string dir;
  std::string path;
  std::unique_ptr<TargetHash> hash = std::make_unique<TargetHash>();
};

TEST(IsAllDigits, Table) {
  struct Row {
    const char* s;
    int want;
  };
  const Row rows[] = {{"", 0},  {"-5", 0}, {"12a", 0}, {" 1", 0},  {"0123", 1},
                      {"7", 1}, {"+7", 0}, {"1 ", 0},  {"0x10", 0}};
  for (const Row& r : rows) EXPECT_EQ(is_all_digits(r.s), r.want) << "'" << r.s << "'";
}

TEST(ParseOor, Table) {
  struct Row {
    const char* field;
    int64_t want;
  };
  const Row rows[] = {
      {"010", 8},
      {"09", 0},
      {"-5", kConfiguredOor},
      {"0x10", kConfiguredOor},
      {"", kConfiguredOor},
      {"12a", kConfiguredOor},
      {"1000000", 1000000},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"99999999999999999999", INT64_MAX},
      {"0777777777777777777777777", INT64_MAX},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_oor(r.field, kConfiguredOor), r.want) << r.field;
}

TEST(ParseTargetLine, WellFormedLines) {
  Target t;
  ASSERT_EQ(parse_target_line("10.0.0.1 1.3.6.1.2.1.2.2.1.10.3 32 public traffic 42\n",
                              kConfiguredOor, &t),
            0);
  EXPECT_STREQ(t.host, "10.0.0.1");
  EXPECT_STREQ(t.oid, "1.3.6.1.2.1.2.2.1.10.3");
  EXPECT_EQ(t.bits, 32);
  EXPECT_STREQ(t.community, "public");
  EXPECT_STREQ(t.table, "traffic");
  EXPECT_EQ(t.interface_id, 42);
  EXPECT_EQ(t.oor, kConfiguredOor);

  Target u;
  ASSERT_EQ(parse_target_line("\tr2\tifHCInOctets.1  64 c t -3 010 trailing words\r\n",
                              kConfiguredOor, &u),
            0);
  EXPECT_STREQ(u.host, "r2");
  EXPECT_EQ(u.bits, 64);
  EXPECT_EQ(u.interface_id, -3);
  EXPECT_EQ(u.oor, 8);
}

TEST(ParseTargetLine, LongWordIsCutAndTheRestIsTheNextField) {
  const std::string host(70, 'h');
  Target t;
  ASSERT_EQ(parse_target_line((host + " 32 public traffic 1\n").c_str(), kConfiguredOor, &t), 0);
  EXPECT_EQ(std::string(t.host), std::string(63, 'h'));
  EXPECT_STREQ(t.oid, "hhhhhhh");  // the rest of the long word
  EXPECT_EQ(t.bits, 32);
  EXPECT_STREQ(t.table, "traffic");
  EXPECT_EQ(t.interface_id, 1);
}

TEST(ParseTargetLine, MalformedLinesAreRefused) {
  const char* lines[] = {
      "\n",
      "\t\n",
      "r1 1.3.6 32 public traffic\n",      // five fields
      "r1 1.3.6 abc public traffic 1\n",   // bits not a number
      "r1 1.3.6 32 public traffic one\n",  // interface id not a number
      "r1\n",
  };
  for (const char* line : lines) {
    Target t;
    EXPECT_EQ(parse_target_line(line, kConfiguredOor, &t), -1) << "'" << line << "'";
  }
}

TEST_F(TargetListTest, MissingFileLeavesTheTableAlone) {
  write_list("r1 1.3.6 32 public traffic 1\n");
  ASSERT_EQ(read(), 1);
  unlink(path.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(read(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nCould not open file for reading '" + path + "'.\n");
  ASSERT_EQ(all().size(), 1u);
  EXPECT_EQ(all()[0]->state, TARGET_NEW);
}

TEST_F(TargetListTest, TargetListedTwiceIsHeldAndCountedOnce) {
  write_list(
      "r1 1.3.6 32 public traffic 1 100\n"
      "r1 1.3.6 64 public traffic 1 200\n");
  EXPECT_EQ(read(), 1);
  ASSERT_EQ(targets_held(hash.get()), 1);
  Target* t = find("r1", 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->state, TARGET_ACTIVE);  // the repeat marks it
  EXPECT_EQ(t->bits, 32);
  EXPECT_EQ(t->oor, 100);
}

TEST_F(TargetListTest, ReloadKeepsSurvivorsAndSweepsTheRest) {
  write_list(
      "r1 1.3.6 32 public traffic 1 100\n"
      "r2 1.3.6 32 public traffic 2\n"
      "r3 1.3.6 32 public traffic 3\n");
  ASSERT_EQ(read(), 3);
  Target* r1 = find("r1", 1);
  ASSERT_NE(r1, nullptr);
  r1->last_value = 123456789;
  r1->state = TARGET_ACTIVE;
  // r1 changes only bits and limit, r2 goes, r3 stays, r4 is new.
  write_list(
      "r1 1.3.6 64 public traffic 1 5\n"
      "r3 1.3.6 32 public traffic 3\n"
      "r4 1.3.6 32 public traffic 4\n");
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nReading KELP target list [" + path +
                     "].\nSuccessfully hashed [1] new targets, (360 bytes).\n"
                     "Removed [1] stale targets from hash.\n");
  EXPECT_EQ(targets_held(hash.get()), 3);
  EXPECT_EQ(find("r2", 2), nullptr);
  ASSERT_EQ(find("r1", 1), r1);  // the same record
  EXPECT_EQ(r1->last_value, 123456789u);
  EXPECT_EQ(r1->bits, 32);
  EXPECT_EQ(r1->oor, 100);
  EXPECT_EQ(r1->state, TARGET_ACTIVE);
  ASSERT_NE(find("r4", 4), nullptr);
  EXPECT_EQ(find("r4", 4)->state, TARGET_NEW);
}

// A counter's difference is formed only against a reading the poller took:
// neither a repeat in the list nor a second reload gives a target one.
TEST_F(TargetListTest, OnlyARecordedReadingEndsTheFirstReading) {
  write_list(
      "r1 1.3.6 32 public traffic 1\n"
      "r1 1.3.6 32 public traffic 1\n"  // named twice: active, still without reading
      "r2 1.3.6 32 public traffic 2\n");
  ASSERT_EQ(read(), 2);
  Target* r1 = find("r1", 1);
  Target* r2 = find("r2", 2);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r1->state, TARGET_ACTIVE);
  EXPECT_EQ(target_first_reading(*r1), 1);
  EXPECT_EQ(target_first_reading(*r2), 1);
  target_record_reading(r2, 3000000000u);
  EXPECT_EQ(target_first_reading(*r2), 0);
  // Two reloads: both found again; r1 still has no reading, r2 keeps its own.
  ASSERT_EQ(read(), 0);
  ASSERT_EQ(read(), 0);
  EXPECT_EQ(find("r1", 1), r1);
  EXPECT_EQ(find("r2", 2), r2);
  EXPECT_EQ(target_first_reading(*r1), 1);
  EXPECT_EQ(target_first_reading(*r2), 0);
  EXPECT_EQ(r2->last_value, 3000000000u);
  EXPECT_EQ(sizeof(Target), 360u);  // the size the reader reports is unchanged
}

TEST_F(TargetListTest, UnchangedReloadReportsNothingNew) {
  write_list("r1 1.3.6 32 public traffic 1\nr2 1.3.6 32 public traffic 2\n");
  ASSERT_EQ(read(), 2);
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nReading KELP target list [" + path +
                "].\nSuccessfully hashed [0] new targets, (0 bytes).\n");
  EXPECT_EQ(targets_held(hash.get()), 2);
}

TEST_F(TargetListTest, CommentsAndBlankLinesOnlyGiveZeroAndEmptyTheTable) {
  write_list("r1 1.3.6 32 public traffic 1\n");
  ASSERT_EQ(read(), 1);
  write_list("# targets\n\n   indented is skipped too\n#r1 1.3.6 32 public traffic 1\n");
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(targets_held(hash.get()), 0);
}

TEST_F(TargetListTest, OorFieldPerLine) {
  write_list(
      "a 1 32 c t 1 010\n"
      "a 1 32 c t 2 09\n"
      "a 1 32 c t 3 -5\n"
      "a 1 32 c t 4 0x10\n"
      "a 1 32 c t 5 1000\n"
      "a 1 32 c t 6\n");  // no limit right after a line with one
  ASSERT_EQ(read(), 6);
  const int64_t want[] = {8, 0, kConfiguredOor, kConfiguredOor, 1000, kConfiguredOor};
  for (int id = 1; id <= 6; id++) {
    ASSERT_NE(find("a", id), nullptr) << id;
    EXPECT_EQ(find("a", id)->oor, want[id - 1]) << "line " << id;
  }
}

TEST_F(TargetListTest, LastLineWithoutNewlineIsIgnoredTabLineIsRead) {
  write_list("\tr1 1.3.6 32 public traffic 1\nr2 1.3.6 32 public traffic 2");
  EXPECT_EQ(read(), 1);
  EXPECT_NE(find("r1", 1), nullptr);
  EXPECT_EQ(find("r2", 2), nullptr);
}

TEST_F(TargetListTest, LineOf600BytesIsReadAsTwoLines) {
  std::string first = "r1 1.3.6 32 public traffic 1";
  first.resize(kTargetLineSize - 1, ' ');  // the first piece: 511 bytes
  std::string second = "r2 1.3.6 32 public traffic 2";
  second.resize(600 - first.size() - 1, ' ');
  const std::string line = first + second + "\n";
  ASSERT_EQ(line.size(), 600u);
  write_list(line);
  EXPECT_EQ(read(), 2);
  EXPECT_NE(find("r1", 1), nullptr);
  EXPECT_NE(find("r2", 2), nullptr);
}

TEST_F(TargetListTest, MalformedLinesAreSkippedWithTheirLineNumber) {
  write_list(
      "# list\n"
      "r1 1.3.6 32 public traffic 1\n"
      "r2 1.3.6 32 public traffic\n"
      "r3 1.3.6 x public traffic 3\n"
      "r4 1.3.6 32 public traffic 4\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(read(), 2);
  const std::string prefix = "Skipping malformed target at " + path + " line ";
  const std::string tail = ": expected host, oid, bits, community, table and interface id.\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), prefix + "3" + tail + prefix + "4" + tail);
  EXPECT_EQ(targets_held(hash.get()), 2);
  EXPECT_EQ(find("r2", 0), nullptr);
  EXPECT_NE(find("r4", 4), nullptr);
}

TEST_F(TargetListTest, TraceOfEachTargetAtVerbosityFour) {
  write_list("r1 1.3.6 32 public traffic 1 010\nr1 1.3.6 32 public traffic 1\n");
  config.verbosity = 4;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nReading KELP target list [" + path +
                "].\nHost[OID][OutOfRange]:r1[1.3.6][8]\n"
                "Host[OID][OutOfRange]:r1[1.3.6][777]\n"
                "Found existing r1 1.3.6 traffic 1\n"
                "Successfully hashed [1] new targets, (360 bytes).\n");
}

}  // namespace
