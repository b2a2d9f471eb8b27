// Tests of the line changes reported for a block: added, removed, renumbered,
// comments ignored, and the community masked.
#include "discover/line_changes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds compare_lines a before and an after list that hold unchanged, changed and renumbered
// lines, and checks that masked_line hides the fourth field of a target line whether or not a
// limit follows.
TEST(CompareLines, AddedRemovedRenumbered) {
  const std::vector<std::string> before = {
      "# 7 \"Fa3/0/1\"",
      "sw .1.3.6.1.2.1.31.1.1.1.6.11001 64 public ifInOctets 7",
      "sw .1.3.6.1.2.1.31.1.1.1.6.11012 64 public ifInOctets 8",
      "sw .1.3.6.1.2.1.2.2.1.10.5 32 public ifInOctets 9 100",
      "sw .1.3.6.1.2.1.31.1.1.1.6.1 64 public ifInOctets 1",
  };
  const std::vector<std::string> after = {
      "# 7 \"Fa3/0/1 renamed comment\"",
      "sw .1.3.6.1.2.1.31.1.1.1.6.10101 64 public ifInOctets 7",
      "sw .1.3.6.1.2.1.2.2.1.10.5 32 public ifInOctets 9 200",
      "sw .1.3.6.1.2.1.31.1.1.1.6.1 64 public ifInOctets 1",
      "sw .1.3.6.1.2.1.31.1.1.1.6.10149 64 public ifInOctets 60",
  };
  // Id 7 differs only in the last OID number, 11001 against 10101, so it makes one renumbered pair
  // and is neither added nor removed. Id 9 differs in its limit, 100 against 200, and counts as
  // both removed and added.
  const LineChanges c = compare_lines(before, after);
  ASSERT_EQ(c.renumbered.size(), 1u);
  EXPECT_EQ(c.renumbered[0].first, before[1]);
  EXPECT_EQ(c.renumbered[0].second, after[1]);
  EXPECT_EQ(c.added, (std::vector<std::string>{after[2], after[4]}));
  EXPECT_EQ(c.removed, (std::vector<std::string>{before[2], before[3]}));
  EXPECT_TRUE(compare_lines(after, after).added.empty());
  EXPECT_TRUE(compare_lines(after, after).removed.empty());
}

TEST(MaskedLine, CommunityNeverShown) {
  EXPECT_EQ(masked_line("sw .1.3 64 s3cret ifInOctets 7"), "sw .1.3 64 <community> ifInOctets 7");
  EXPECT_EQ(masked_line("sw .1.3 32 s3cret ifInOctets 7 100"),
            "sw .1.3 32 <community> ifInOctets 7 100");
  // Text with too few fields for a community comes back as it is.
  EXPECT_EQ(masked_line("short line"), "short line");
}

}  // namespace
