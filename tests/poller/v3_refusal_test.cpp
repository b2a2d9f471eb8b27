// Tests of the record of SNMPv3 refusals: one line per agent and round.
#include "poller/v3_refusal.h"

#include <gtest/gtest.h>

namespace {

// Both parts of the agent string count: after a:161 v3:x has given 1, a:161 v3:y and b:161 v3:x
// still give 1 in the same round.
TEST(RefusalFirst, OncePerAgentAndRound) {
  const struct {
    const char* agent;
    int round;
    int first;
  } steps[] = {
      {"a:161 v3:x", 0, 1}, {"a:161 v3:x", 0, 0}, {"a:161 v3:y", 0, 1}, {"b:161 v3:x", 0, 1},
      {"a:161 v3:x", 0, 0}, {"a:161 v3:x", 1, 1}, {"a:161 v3:x", 1, 0}, {"b:161 v3:x", 1, 1},
      {"b:161 v3:x", 2, 1}, {"b:161 v3:x", 2, 0},
  };
  // One log serves all the steps, so their order matters: a:161 v3:x gives 0 on its third call
  // even with two other agents in between.
  RefusalLog log;
  for (const auto& s : steps) {
    EXPECT_EQ(refusal_first(&log, s.agent, s.round), s.first) << s.agent << " " << s.round;
  }
}

TEST(SilenceVerdict, JudgedOncePerAgentAndRound) {
  const struct {
    const char* agent;
    int round;
    const char* judged;  // recorded after the look-up, or nullptr for none
    // An empty string is a verdict too, and differs from nullptr: b:161 v3:p is judged "" in round
    // 0 and must then be found.
    const char* seen;    // what the look-up gives, nullptr for not judged
  } steps[] = {
      {"a:161 v3:p", 0, nullptr, nullptr}, {"a:161 v3:p", 0, "refused", nullptr},
      {"a:161 v3:p", 0, nullptr, "refused"}, {"b:161 v3:p", 0, "", nullptr},
      {"b:161 v3:p", 0, nullptr, ""},      {"a:161 v3:q", 0, nullptr, nullptr},
      {"a:161 v3:p", 1, nullptr, nullptr}, {"b:161 v3:p", 1, "refused", nullptr},
      {"b:161 v3:p", 1, nullptr, "refused"}, {"a:161 v3:p", 1, nullptr, nullptr},
  };
  SilenceLog log;
  for (const auto& s : steps) {
    const std::string* seen = silence_verdict(&log, s.agent, s.round);
    if (s.seen == nullptr) {
      EXPECT_EQ(seen, nullptr) << s.agent << " " << s.round;
    } else {
      // The null test comes first so that a missing verdict fails the step instead of being
      // dereferenced.
      EXPECT_TRUE(seen != nullptr && *seen == s.seen) << s.agent << " " << s.round;
    }
    if (s.judged != nullptr) silence_judged(&log, s.agent, s.round, s.judged);
  }
}

}  // namespace
