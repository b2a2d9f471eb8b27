// Tests of the state file format: a round trip, and what the parser makes of
// truncated, corrupt and foreign files; the age rule of the readings.
#include "poller/state_file.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Pins the text form of saved readings: a state of three entries is formatted and parsed back,
// then cut, altered and foreign texts go to the parser with the StateParse wanted for each.
// sample_state supplies the entries, with the largest 32-bit and 64-bit readings among them.
// with_end closes a hand-made body with a matching checksum, so that such a case is refused for
// its own defect and not for the sum. The last test leaves the text aside and checks the
// arithmetic that tells fresh readings from old ones.
SavedState sample_state() {
  SavedState s;
  s.written = 1766120000;
  s.share_index = 2;
  s.share_count = 3;
  s.entries.push_back(
      StateEntry{"127.0.0.1:1161", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 1, 32, 4294967295ULL});
  s.entries.push_back(
      StateEntry{"router-a", ".1.3.6.1.2.1.31.1.1.1.6.7", "t2", -5, 64, 18446744073709551615ULL});
  s.entries.push_back(StateEntry{"[::1]:161", "1.3.6.1.4.1.9.1", "t3", 2147483647, 16, 0});
  return s;
}

// `body` (everything before the end line) with a right end line for `count` entries.
std::string with_end(const std::string& body, size_t count) {
  // The longest end line needs 43 bytes: 4 for "end ", 20 digits, a space, 16 hex digits, the
  // newline and the final zero.
  char line[64];
  // The sum covers the body and not the end line itself. The count is the caller's word, so a case
  // can claim 2 entries over a body with 1.
  snprintf(line, sizeof line, "end %zu %016" PRIx64 "\n", count, state_checksum(body));
  return body + line;
}

TEST(StateFile, RoundTrip) {
  const SavedState s = sample_state();
  const std::string text = format_state(s);
  // The inner find stops at the first newline and the outer at the second, so the substring is
  // exactly the two header lines.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "KELP poller state 1\nwritten 1766120000 share 2/3\n");
  SavedState back;
  ASSERT_EQ(parse_state(text, &back), StateParse::kOk) << text;
  EXPECT_EQ(back.written, s.written);
  EXPECT_EQ(back.share_index, 2u);
  EXPECT_EQ(back.share_count, 3u);
  // ASSERT, because the loop below indexes three entries and must not run on fewer.
  ASSERT_EQ(back.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.entries[i].host, s.entries[i].host) << i;
    EXPECT_EQ(back.entries[i].oid, s.entries[i].oid) << i;
    EXPECT_EQ(back.entries[i].table, s.entries[i].table) << i;
    EXPECT_EQ(back.entries[i].interface_id, s.entries[i].interface_id) << i;
    EXPECT_EQ(back.entries[i].bits, s.entries[i].bits) << i;
    EXPECT_EQ(back.entries[i].reading, s.entries[i].reading) << i;
  }
  // A state without entries is still a whole file, not a damaged one.
  SavedState empty;
  ASSERT_EQ(parse_state(format_state(SavedState()), &empty), StateParse::kOk);
  EXPECT_TRUE(empty.entries.empty());
}

// Every cut of a whole file is refused: before the end line's newline none
// is taken for a whole one.
TEST(StateFile, EveryTruncationIsRefused) {
  const std::string text = format_state(sample_state());
  // Stops short of the full length; the last cut lacks only the final newline and must still be
  // refused.
  for (size_t n = 0; n < text.size(); ++n) {
    SavedState got;
    const StateParse r = parse_state(text.substr(0, n), &got);
    EXPECT_NE(r, StateParse::kOk) << "cut at " << n;
    // The empty text has no magic and is foreign. Any longer cut starts with the magic or part of
    // it, so it must be recognised as a damaged file of this format.
    if (n > 0) {
      EXPECT_NE(r, StateParse::kForeign) << "cut at " << n;
    }
  }
}

TEST(StateFile, DamagedAndForeignFiles) {
  const std::string good = format_state(sample_state());
  // As long as the first two lines of `good`, since 0/0 and 2/3 take the same room; head.size() is
  // therefore also the offset of the first entry there.
  const std::string head = "KELP poller state 1\nwritten 1766120000 share 0/0\n";
  struct Damaged {
    const char* name;
    std::string text;
    StateParse want;
  };
  std::string flipped = good;
  flipped[head.size() + 3] ^= 0x01;  // one bit of a host
  std::string digit = good;
  // 4294967295 becomes 3294967295, still a well-formed reading, so only the checksum can tell.
  digit[digit.find(" 4294967295\n") + 1] = '3';  // a reading changed, checksum not
  // Foreign means that the text does not start with this version's magic, truncated that the end
  // line is missing, and corrupt that a finished file contradicts itself. Numbers have one
  // accepted spelling: 05 and -0 are refused even under a right checksum.
  const Damaged cases[] = {
      {"empty", "", StateParse::kForeign},
      {"a target list", "127.0.0.1 .1.3.6.1 32 public traffic 1\n", StateParse::kForeign},
      {"other version", "KELP poller state 2\n" + good.substr(20), StateParse::kForeign},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01",
                   7),
       StateParse::kForeign},
      {"magic cut", "KELP poll", StateParse::kTruncated},
      {"no end line", head + "h o t 1 32 5\n", StateParse::kTruncated},
      {"last line without newline", head + "h o t 1 32 5", StateParse::kTruncated},
      {"a bit flipped", flipped, StateParse::kCorrupt},
      {"a reading changed", digit, StateParse::kCorrupt},
      {"bytes after the end", good + "x\n", StateParse::kCorrupt},
      {"a second end", good + good.substr(good.rfind("end ")), StateParse::kCorrupt},
      {"count too high", with_end(head + "h o t 1 32 5\n", 2), StateParse::kCorrupt},
      {"no header", with_end("KELP poller state 1\n", 0), StateParse::kCorrupt},
      {"header without share", with_end("KELP poller state 1\nwritten 5\n", 0),
       StateParse::kCorrupt},
      {"five fields", with_end(head + "h o t 1 32\n", 1), StateParse::kCorrupt},
      {"seven fields", with_end(head + "h o t 1 32 5 6\n", 1), StateParse::kCorrupt},
      {"two spaces", with_end(head + "h  o t 1 32 5\n", 1), StateParse::kCorrupt},
      {"bits 0 (a gauge)", with_end(head + "h o t 1 0 5\n", 1), StateParse::kCorrupt},
      {"bits beyond 16 bits", with_end(head + "h o t 1 65536 5\n", 1), StateParse::kCorrupt},
      {"reading beyond 64 bits", with_end(head + "h o t 1 64 18446744073709551616\n", 1),
       StateParse::kCorrupt},
      {"reading negative", with_end(head + "h o t 1 64 -1\n", 1), StateParse::kCorrupt},
      {"reading with a leading zero", with_end(head + "h o t 1 64 05\n", 1), StateParse::kCorrupt},
      {"id beyond 32 bits", with_end(head + "h o t 2147483648 32 5\n", 1), StateParse::kCorrupt},
      {"id not a number", with_end(head + "h o t x 32 5\n", 1), StateParse::kCorrupt},
      {"id -0", with_end(head + "h o t -0 32 5\n", 1), StateParse::kCorrupt},
      {"written with a leading zero", with_end("KELP poller state 1\nwritten 05 share 0/0\n", 0),
       StateParse::kCorrupt},
      {"CRLF line", with_end(head + "h o t 1 32 5\r\n", 1), StateParse::kCorrupt},
  };
  for (const Damaged& c : cases) {
    SavedState got;
    EXPECT_EQ(parse_state(c.text, &got), c.want) << c.name;
  }
  // A host named "end" is a target line, not the end.
  SavedState got;
  // The id is also the lowest that fits 32 bits, the counterpart of 2147483648 refused above.
  ASSERT_EQ(parse_state(with_end(head + "end o t -2147483648 32 5\n", 1), &got), StateParse::kOk);
  ASSERT_EQ(got.entries.size(), 1u);
  EXPECT_EQ(got.entries[0].interface_id, INT32_MIN);
}

TEST(StateFile, ReasonsOfTheMessage) {
  EXPECT_STREQ(state_parse_reason(StateParse::kForeign), "not a state file");
  EXPECT_STREQ(state_parse_reason(StateParse::kTruncated), "truncated");
  EXPECT_STREQ(state_parse_reason(StateParse::kCorrupt), "corrupt");
}

TEST(StateFile, AgeBound) {
  // The bound is three intervals but at least 60 s: 300 gives 900, 20 gives just 60, and 0 is
  // raised to 60.
  EXPECT_EQ(state_age_bound(300), 900);
  EXPECT_EQ(state_age_bound(20), 60);
  EXPECT_EQ(state_age_bound(0), 60);
  // 3 * 4294967295 is 12884901885, so the product must be formed in 64 bits.
  EXPECT_EQ(state_age_bound(UINT32_MAX), 3 * static_cast<int64_t>(UINT32_MAX));
  struct FreshCase {
    int64_t written, now;
    uint32_t interval;
    int fresh;
  };
  // The bound itself is still fresh: 900 s pass at an interval of 300, 901 do not. A file may lie
  // up to 2 s in the future, which allows for a small clock step; 3 s ahead is refused.
  const FreshCase cases[] = {
      {1000, 1000, 300, 1}, {1000, 1900, 300, 1}, {1000, 1901, 300, 0}, {1000, 1060, 5, 1},
      {1000, 1061, 5, 0},   {1002, 1000, 300, 1}, {1003, 1000, 300, 0}, {0, 1766120000, 300, 0},
  };
  for (const FreshCase& c : cases) {
    EXPECT_EQ(state_fresh(c.written, c.now, c.interval), c.fresh)
        << c.written << " at " << c.now << " interval " << c.interval;
  }
}

}  // namespace
