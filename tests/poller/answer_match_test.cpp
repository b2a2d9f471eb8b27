// Tests of matching an answer to its request by OID: answers in order, reordered,
// renamed, short, long, and targets asking the same OID.
#include "poller/answer_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Oid = std::vector<unsigned long>;

// Instance n of ifInOctets.
Oid if_in(unsigned long n) { return {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, n}; }

// Each span is built from the data pointer and length of a vector inside names, so names must stay
// alive and unchanged while the result is in use. A temporary list passed here would leave the
// spans dangling.
std::vector<OidSpan> spans(const std::vector<Oid>& names) {
  std::vector<OidSpan> out;
  for (const Oid& o : names) out.push_back(OidSpan{o.data(), o.size()});
  return out;
}

// One match as text: "own 2", "other 0", "missing".
std::string text(const AnswerMatch& m) {
  // With no default label, a compiler that checks enum switches can report a kind added later. A
  // value outside the three falls through to "?", which equals no expected text and so fails the
  // case.
  switch (m.kind) {
    case MatchKind::kOwn:
      return "own " + std::to_string(m.varbind);
    case MatchKind::kOther:
      return "other " + std::to_string(m.varbind);
    case MatchKind::kMissing:
      return "missing";
  }
  return "?";
}

// Exact matches take precedence over position. With 1 and 5 asked and 5 and 9 answered, varbind 0
// belongs to the second target, so the first gets the leftover varbind 1 as "other". A varbind is
// handed out once: when two targets ask the same OID and one answer comes, the second target is
// "missing".
TEST(MatchAnswer, EachTargetTakesOnlyTheVarbindOfItsOwnOid) {
  const struct {
    const char* name;
    std::vector<Oid> asked;
    std::vector<Oid> answered;
    // Entry i is the result for asked target i; the number in it is the varbind's position in the
    // answer, counted from 0.
    std::vector<std::string> matches;
  } cases[] = {
      {"in order", {if_in(1), if_in(2), if_in(3)}, {if_in(1), if_in(2), if_in(3)},
       {"own 0", "own 1", "own 2"}},
      {"reversed", {if_in(1), if_in(2), if_in(3), if_in(4)},
       {if_in(4), if_in(3), if_in(2), if_in(1)}, {"own 3", "own 2", "own 1", "own 0"}},
      {"shuffled", {if_in(1), if_in(2), if_in(3)}, {if_in(2), if_in(3), if_in(1)},
       {"own 2", "own 0", "own 1"}},
      {"renamed: n answered as n+4", {if_in(1), if_in(2)}, {if_in(5), if_in(6)},
       {"other 0", "other 1"}},
      {"renamed into another target of the request", {if_in(1), if_in(5)},
       {if_in(5), if_in(9)}, {"other 1", "own 0"}},
      {"one left out", {if_in(1), if_in(2), if_in(3)}, {if_in(1), if_in(3)},
       {"own 0", "missing", "own 1"}},
      {"empty answer", {if_in(1), if_in(2)}, {}, {"missing", "missing"}},
      {"one target, another OID", {if_in(1)}, {if_in(5)}, {"other 0"}},
      {"one target, the right OID and more", {if_in(1)}, {if_in(1), if_in(2)}, {"own 0"}},
      {"one target, its OID second", {if_in(1)}, {if_in(2), if_in(1)}, {"own 1"}},
      {"same OID twice, taken in turn", {if_in(7), if_in(7)}, {if_in(7), if_in(7)},
       {"own 0", "own 1"}},
      {"same OID twice, answered once", {if_in(7), if_in(7)}, {if_in(7)}, {"own 0", "missing"}},
      {"a prefix is another OID", {if_in(1)}, {Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 10}}, {"other 0"}},
      {"a longer OID is another OID", {if_in(1)}, {Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 1, 0}},
       {"other 0"}},
      {"no targets", {}, {if_in(1)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<OidSpan> asked = spans(c.asked), answered = spans(c.answered);
    std::vector<AnswerMatch> out{AnswerMatch{MatchKind::kOwn, 9}};  // replaced, not appended
    match_answer(asked, answered, &out);
    std::vector<std::string> got;
    for (const AnswerMatch& m : out) got.push_back(text(m));
    // Comparing whole vectors checks the count as well: "no targets" must end empty although a
    // varbind was answered and out started with an entry.
    EXPECT_EQ(got, c.matches);
  }
}

TEST(FormatOid, DecimalSubIdentifiersEachAfterADot) {
  // 4294967295 is 2^32 - 1, the largest sub-identifier; formatting through a signed 32-bit type
  // would print it as a negative number.
  const Oid big{1, 3, 4294967295UL};
  EXPECT_EQ(format_oid(OidSpan{big.data(), big.size()}), ".1.3.4294967295");
  const Oid in5 = if_in(5);
  EXPECT_EQ(format_oid(OidSpan{in5.data(), in5.size()}), ".1.3.6.1.2.1.2.2.1.10.5");
  EXPECT_EQ(format_oid(OidSpan{}), "");
}

}  // namespace
