// Tests of the target list reader: line parser, out-of-range field, the file
// format, and the mark / merge / sweep of a reload.
#include "poller/target_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/config.h"

namespace {

// The fallback limit the fixture puts in config.OutOfRange and the parser tests pass in directly.
// No list line or field below spells out 777, so a result of 777 shows that the fallback was taken
// and not the line's own field.
constexpr int64_t kConfiguredOor = 777;

// Gives each test its own temporary directory, list file path and empty target hash. A test writes
// a list, calls read(), then inspects the hash; writing again and calling read() on the same hash
// is a reload.
class TargetListTest : public testing::Test {
 protected:
  void SetUp() override {
    // config is global, so the defaults are restored first; otherwise a verbosity of 1 or 4 set by
    // one test would add output to the next. The overrides must come after this call.
    config_defaults(&config);
    config.verbosity = 0;
    config.OutOfRange = kConfiguredOor;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kelp_target_list_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/targets";
  }
  void TearDown() override {
    unlink(path.c_str());
    // rmdir removes only an empty directory, so a test that creates anything besides the list file
    // must delete it itself.
    rmdir(dir.c_str());
  }
  void write_list(const std::string& text) {
    // Truncation makes each call replace the whole list. The stream closes when the function
    // returns, so the text is on disk before a following read(). No newline is added: the caller
    // decides whether the last line has one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Returns the number of targets newly added, not the number listed or held: 0 for an unchanged
  // reload and -1 when the file can't be read.
  int read() { return read_target_list(path.c_str(), hash.get()); }
  // The targets in cursor order.
  std::vector<Target*> all() {
    std::vector<Target*> out;
    // The cursor is part of the hash, so it is rewound before each walk. The pointers returned are
    // borrowed: the hash owns the targets, and a reload that sweeps one leaves its pointer
    // dangling.
    reset_cursor(hash.get());
    for (Target* t; (t = next_target(hash.get())) != nullptr;) out.push_back(t);
    return out;
  }
  // Matches host and interface id only, ignoring oid and table, so a list must not reuse such a
  // pair for two different targets. The host is compared exactly, case included.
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

// Digits alone count: a sign, a blank on either side or an empty string gives 0. A leading zero is
// accepted, which lets octal limits such as 010 through.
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
  // A field of digits only is read as a number, in octal if it starts with 0: 010 is 8, while 09
  // stops at the 9 and gives 0, not the fallback. Anything holding another character, the sign and
  // the x included, takes the fallback, as does an empty field. Values too large for 64 bits stop
  // at INT64_MAX in either base.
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
  // Six fields are enough; the missing seventh, the limit, takes the value passed in.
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
  // Tabs and runs of blanks separate fields, also before the host, and a carriage return or words
  // after the limit do no harm. The oid may be a name, the interface id may be negative, and the
  // limit 010 is octal, hence 8.
  ASSERT_EQ(parse_target_line("\tr2\tifHCInOctets.1  64 c t -3 010 trailing words\r\n",
                              kConfiguredOor, &u),
            0);
  EXPECT_STREQ(u.host, "r2");
  EXPECT_EQ(u.bits, 64);
  EXPECT_EQ(u.interface_id, -3);
  EXPECT_EQ(u.oor, 8);
}

// A field longer than its width, or a number beyond its range, makes the line
// malformed instead of shifting the rest into the next field or wrapping.
TEST(ParseTargetLine, FieldWidthsAndNumberRanges) {
  struct WidthCase {
    std::string line;
    int result;
  };
  const std::string oid = "1.3.6";
  // Most cases come in pairs, the last accepted value and the first refused: 63 characters for
  // host, community and table, 127 for the oid, 30 for the limit. The numbers guard against
  // wrapping: 99999999999 less 23 times 2^32 is 1215752191, a plausible but wrong interface id,
  // and 65536 cut to sixteen bits would be 0.
  const WidthCase cases[] = {
      {std::string(63, 'h') + " 1.3.6 32 public traffic 1\n", 0},
      {std::string(64, 'h') + " 1.3.6 32 public traffic 1\n", -1},
      {std::string(70, 'h') + " 32 public traffic 1\n", -1},  // once read as host plus oid
      {"r1 " + std::string(127, '1') + " 32 public traffic 1\n", 0},
      {"r1 " + std::string(128, '1') + " 32 public traffic 1\n", -1},
      {"r1 1.3.6 32 " + std::string(63, 'c') + " traffic 1\n", 0},
      {"r1 1.3.6 32 " + std::string(64, 'c') + " traffic 1\n", -1},
      {"r1 1.3.6 32 public " + std::string(63, 't') + " 1\n", 0},
      {"r1 1.3.6 32 public " + std::string(63, 't') + "5 1\n", -1},  // a 64-character table
      {"r1 1.3.6 32 public traffic 1 " + std::string(30, '7') + "\n", 0},
      {"r1 1.3.6 32 public traffic 1 " + std::string(31, '7') + "\n", -1},
      {"r1 1.3.6 32 public traffic 2147483647\n", 0},
      {"r1 1.3.6 32 public traffic -2147483648\n", 0},
      {"r1 1.3.6 32 public traffic 99999999999\n", -1},  // once stored as 1215752191
      {"r1 1.3.6 32 public traffic 2147483648\n", -1},
      {"r1 1.3.6 32 public traffic -2147483649\n", -1},
      {"r1 1.3.6 65535 public traffic 1\n", 0},
      {"r1 1.3.6 65536 public traffic 1\n", -1},
      {"r1 1.3.6 70000 public traffic 1\n", -1},
      {"r1 1.3.6 -1 public traffic 1\n", -1},
      {"r1 1.3.6 99999999999999999999 public traffic 1\n", -1},
  };
  for (const WidthCase& c : cases) {
    // A new Target for each line, so no field left by an earlier case can influence this one.
    Target t;
    EXPECT_EQ(parse_target_line(c.line.c_str(), kConfiguredOor, &t), c.result) << c.line;
  }
  // The loop checks only the return value; this checks that the extreme numbers are also stored
  // unchanged.
  Target t;
  ASSERT_EQ(parse_target_line("r1 1.3.6 65535 public traffic -2147483648\n", kConfiguredOor, &t), 0);
  EXPECT_EQ(t.bits, 65535);
  EXPECT_EQ(t.interface_id, INT32_MIN);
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
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nCould not open file for reading '" + path +
                                                        "'.\nReason: No such file or directory.\n");
  ASSERT_EQ(all().size(), 1u);
  // Still TARGET_NEW, so the failed open came before any marking; the target is neither stale nor
  // swept.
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
  // The first line wins: bits and limit are not part of the identity, so the second line is a
  // repeat and its 64 and 200 are dropped.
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
  // Set by hand in place of a poll, so that a record swept and added anew would be noticed by its
  // lost value.
  r1->last_value = 123456789;
  r1->state = TARGET_ACTIVE;
  // r1 changes only bits and limit, r2 goes, r3 stays, r4 is new.
  write_list(
      "r1 1.3.6 64 public traffic 1 5\n"
      "r3 1.3.6 32 public traffic 3\n"
      "r4 1.3.6 32 public traffic 4\n");
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  // Only r4 counts as new; r1 and r3 are merged into the records already held. One record of 360
  // bytes gives the size in the message, and three held plus one added less one removed leaves
  // three.
  EXPECT_EQ(read(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nReading KELP target list [" + path +
                     "].\nSuccessfully hashed [1] new targets, (360 bytes).\n"
                     "Removed [1] stale targets from hash.\n");
  EXPECT_EQ(targets_held(hash.get()), 3);
  EXPECT_EQ(find("r2", 2), nullptr);
  ASSERT_EQ(find("r1", 1), r1);  // the same record
  EXPECT_EQ(r1->last_value, 123456789u);
  // The reload's 64 and 5 are ignored: a merge keeps the bits and limit of the held record.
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
  // An active state does not mean a reading exists: the repeated line made r1 active without any
  // poll, so the first-reading test can't rest on state alone.
  EXPECT_EQ(target_first_reading(*r1), 1);
  EXPECT_EQ(target_first_reading(*r2), 1);
  // Larger than a signed 32-bit number can hold, so the check after the reloads also shows that
  // the value is kept without a change of sign.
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
  // The expected messages in this file spell out 360 bytes, so a change to the layout of Target
  // that alters its size has to change those texts too.
  EXPECT_EQ(sizeof(Target), 360u);  // the size the reader reports is unchanged
}

TEST_F(TargetListTest, UnchangedReloadReportsNothingNew) {
  write_list("r1 1.3.6 32 public traffic 1\nr2 1.3.6 32 public traffic 2\n");
  ASSERT_EQ(read(), 2);
  config.verbosity = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read(), 0);
  // With nothing swept, the line about removed targets is absent altogether, not printed with a 0.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nReading KELP target list [" + path +
                "].\nSuccessfully hashed [0] new targets, (0 bytes).\n");
  EXPECT_EQ(targets_held(hash.get()), 2);
}

TEST_F(TargetListTest, CommentsAndBlankLinesOnlyGiveZeroAndEmptyTheTable) {
  write_list("r1 1.3.6 32 public traffic 1\n");
  ASSERT_EQ(read(), 1);
  write_list("# targets\n\n   indented is skipped too\n#r1 1.3.6 32 public traffic 1\n");
  // An empty list is still a successful read: it returns 0 and sweeps everything, whereas an
  // unreadable file returns -1 and sweeps nothing.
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
  // Indexed by interface id less one: id 5 has want[4], which is 1000, and id 6 must fall back to
  // 777.
  const int64_t want[] = {8, 0, kConfiguredOor, kConfiguredOor, 1000, kConfiguredOor};
  for (int id = 1; id <= 6; id++) {
    ASSERT_NE(find("a", id), nullptr) << id;
    EXPECT_EQ(find("a", id)->oor, want[id - 1]) << "line " << id;
  }
}

TEST_F(TargetListTest, LastLineWithoutNewlineIsIgnoredTabLineIsRead) {
  // The line for r2 has every field it needs, so the missing newline alone keeps it out.
  write_list("\tr1 1.3.6 32 public traffic 1\nr2 1.3.6 32 public traffic 2");
  EXPECT_EQ(read(), 1);
  EXPECT_NE(find("r1", 1), nullptr);
  EXPECT_EQ(find("r2", 2), nullptr);
}

// The rest of a line longer than 511 characters is discarded with a message
// naming the file and line; it is never read as a line of its own.
TEST_F(TargetListTest, RestOfALongLineIsDiscarded) {
  struct LongCase {
    std::string first;  // the first 511 characters, padded
    bool first_read;    // r1 is a target
  };
  const LongCase cases[] = {
      {"r1 1.3.6 32 public traffic 1", true},
      {"# r1 1.3.6 32 public traffic 1", false},  // a comment stays a comment
  };
  for (const LongCase& c : cases) {
    // A new hash for each case: with the old one r3 would already be held, and the second read
    // would return 0 instead of 1.
    hash = std::make_unique<TargetHash>();
    std::string first = c.first;
    // Pads to exactly 511 characters, so the r2 text begins just where the kept part ends. Read as
    // a line of its own it would be a well-formed target with id 4242, which the look-up below
    // would find.
    first.resize(kTargetLineSize - 1, ' ');
    write_list(first + "r2 1.3.6 32 public traffic 4242\n" + "r3 1.3.6 32 public traffic 3\n");
    testing::internal::CaptureStderr();
    // r1 and r3 make 2; when the long line is a comment only r3 counts. The message about the
    // length is expected in both cases.
    EXPECT_EQ(read(), c.first_read ? 2 : 1) << c.first;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** Line 1 of " + path + " is longer than 511 characters; the rest of it is ignored.\n");
    EXPECT_EQ(find("r1", 1) != nullptr, c.first_read) << c.first;
    EXPECT_EQ(find("r2", 4242), nullptr) << c.first;
    EXPECT_NE(find("r3", 3), nullptr) << "the next line keeps its place: " << c.first;
  }
}

// Only a regular file of bounded size is read; anything else is refused and
// a reload then leaves the table as it was.
TEST_F(TargetListTest, OnlyABoundedRegularFileIsRead) {
  write_list("r1 1.3.6 32 public traffic 1\n");
  ASSERT_EQ(read(), 1);
  Target* r1 = find("r1", 1);
  // Gives r1 a value to lose, so a sweep followed by a new record would show.
  target_record_reading(r1, 99);
  const std::string fifo = dir + "/fifo";
  // No process writes to this FIFO, so a reader that opened it in blocking mode would hang here
  // instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/big";
  {
    std::ofstream out(big, std::ios::binary);
    // 64 << 20 is 67108864, so this file is one byte over the limit. The enclosing block closes
    // the stream, which flushes the data before the file is read.
    out << std::string((64 << 20) + 1, '#');
  }
  struct RefusedCase {
    std::string path;
    std::string why;
  };
  const RefusedCase cases[] = {
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
      {dir, "Is a directory"},
      {big, "larger than 67108864 bytes"},
  };
  for (const RefusedCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_target_list(c.path.c_str(), hash.get()), -1) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nCould not read target list '" + c.path + "': " + c.why + ".\n");
    ASSERT_EQ(all().size(), 1u) << c.path;
    EXPECT_EQ(find("r1", 1), r1);
    EXPECT_EQ(r1->state, TARGET_NEW) << "not marked stale: " << c.path;
    EXPECT_EQ(r1->last_value, 99u);
  }
  // Both must go before TearDown, whose rmdir fails on a directory that still has entries.
  unlink(fifo.c_str());
  unlink(big.c_str());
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
  // The limit in the trace is the one parsed from the current line, not the one held: the repeat
  // shows 777 although the record keeps 8. Only the repeat is followed by the line about an
  // existing target.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nReading KELP target list [" + path +
                "].\nHost[OID][OutOfRange]:r1[1.3.6][8]\n"
                "Host[OID][OutOfRange]:r1[1.3.6][777]\n"
                "Found existing r1 1.3.6 traffic 1\n"
                "Successfully hashed [1] new targets, (360 bytes).\n");
}

}  // namespace
