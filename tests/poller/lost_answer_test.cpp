// Tests of the lost-answer decisions: which errors leave an insert's outcome
// open, the window of the check, its statement and the table of waiting rows.
#include "poller/lost_answer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/db_session.h"
#include "common/text.h"
#include "tests/poller/test_target.h"

namespace {

TEST(AnswerLost, ErrorsThatLeaveTheOutcomeOpen) {
  struct Row {
    unsigned error;
    int lost;
    const char* what;
  };
  const Row rows[] = {
      {2013, 1, "lost connection during query"},
      {2006, 1, "server has gone away"},
      {2055, 1, "lost connection (extended)"},
      {1927, 1, "connection was killed"},
      {1053, 1, "server shutdown in progress"},
      {0, 0, "no error"},
      {1180, 1, "error during commit: not connected to Primary Component"},
      {1213, 1, "deadlock (certification failure): a view change may replay it"},
      {1205, 1, "lock wait timeout while it ran"},
      {1047, 0, "WSREP has not yet prepared node for application use"},
      {1146, 0, "no such table"},
      {1064, 0, "syntax error"},
      {2003, 0, "cannot connect: nothing was sent"},
  };
  for (const Row& r : rows) EXPECT_EQ(answer_lost(r.error), r.lost) << r.error << " " << r.what;
}

// The window reaches back to the second the insert was sent in, plus the slack.
TEST(ConfirmWindow, Cases) {
  struct Row {
    int64_t elapsed_ms;
    int64_t window;
  };
  const Row rows[] = {{-5, 1}, {0, 1}, {1, 2}, {999, 2}, {1000, 2}, {1001, 3}, {61500, 63}};
  for (const Row& r : rows) {
    EXPECT_EQ(confirm_window(r.elapsed_ms), r.window) << r.elapsed_ms;
    EXPECT_GE(confirm_window(r.elapsed_ms) * 1000, r.elapsed_ms + kClockSlack * 1000)
        << r.elapsed_ms;
  }
}

TEST(ConfirmStatement, NamesTheExactRow) {
  EXPECT_EQ(confirm_statement("`if``In`", {{-7, 18446744073709551615ULL}}, 3),
            "SELECT COUNT(*) FROM `if``In` WHERE id = -7 AND counter = 18446744073709551615 "
            "AND dtime >= NOW() - INTERVAL 3 SECOND");
  // The longest table name a target holds, each character a backquote, is
  // named whole.
  const std::string longest = sql_identifier(std::string(kTableSize - 1, '`'));
  EXPECT_NE(confirm_statement(longest, {{1, 2}}, 3).find(longest + " WHERE id = 1 AND"),
            std::string::npos);
}

TEST(ConfirmBatchStatement, NamesEveryRowOfTheStatement) {
  EXPECT_EQ(confirm_statement("`t`", {{1, 5}, {-2, 18446744073709551615ULL}}, 4),
            "SELECT COUNT(DISTINCT id, counter) FROM `t` WHERE dtime >= NOW() - INTERVAL 4 "
            "SECOND AND ((id = 1 AND counter = 5) OR (id = -2 AND counter = "
            "18446744073709551615))");
}

// A statement is one transaction: every pair found means stored; fewer mean
// other rows that happen to match, so it was not stored.
TEST(ConfirmDecision, AllOrNothing) {
  struct Row {
    long long matched;
    size_t distinct;
    Confirmed expected;
  };
  const Row rows[] = {
      {-1, 1, Confirmed::kUnknown},  {-1, 40, Confirmed::kUnknown},
      {0, 1, Confirmed::kNotStored}, {1, 1, Confirmed::kStored},
      {0, 40, Confirmed::kNotStored}, {39, 40, Confirmed::kNotStored},
      {40, 40, Confirmed::kStored},  {41, 40, Confirmed::kStored},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(confirm_decision(r.matched, r.distinct), r.expected) << r.matched << "/" << r.distinct;
  }
  // Two targets of one table and id with the same value in one statement
  // are one pair: COUNT(DISTINCT id, counter) counts them once.
  EXPECT_EQ(distinct_rows({{1, 5}, {2, 5}, {1, 5}, {1, 6}}), 3u);
  EXPECT_EQ(distinct_rows({}), 0u);
}

TEST(UnconfirmedRows, OneRowPerTargetIdentity) {
  auto make = [](const char* host, const char* community) {
    return make_target(host, ".1.3.6.1.4.1.99999.2.0", "traffic", 5, community);
  };
  const std::string a = unconfirmed_identity(*make("Router", "public"));
  // Hosts that differ in case are two targets (target_identity.h): two slots.
  const std::string upper = unconfirmed_identity(*make("ROUTER", "public"));
  EXPECT_NE(upper, a);
  const std::string b = unconfirmed_identity(*make("Router", "private"));
  EXPECT_NE(b, a);

  UnconfirmedRows rows;
  EXPECT_EQ(find_unconfirmed(&rows, a), nullptr);
  hold_unconfirmed(&rows, *make("Router", "public"), 10, 110, 1);
  hold_unconfirmed(&rows, *make("Router", "private"), 20, 220, 2);
  hold_unconfirmed(&rows, *make("Router", "private"), 30, 330, 3);  // replaces the one of b
  hold_unconfirmed(&rows, *make("ROUTER", "public"), 40, 440, 4);   // its own slot
  ASSERT_NE(find_unconfirmed(&rows, b), nullptr);
  EXPECT_EQ(find_unconfirmed(&rows, b)->reading, 330u);
  ASSERT_NE(find_unconfirmed(&rows, a), nullptr);
  EXPECT_EQ(find_unconfirmed(&rows, a)->reading, 110u);
  ASSERT_NE(find_unconfirmed(&rows, upper), nullptr);
  EXPECT_EQ(find_unconfirmed(&rows, upper)->reading, 440u);
  EXPECT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.waiting.load(), 3u);
  drop_unconfirmed(&rows, a);
  EXPECT_EQ(find_unconfirmed(&rows, a), nullptr);
  EXPECT_NE(find_unconfirmed(&rows, upper), nullptr);
  EXPECT_EQ(rows.rows.size(), 2u);
  drop_unconfirmed(&rows, a);
  EXPECT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.waiting.load(), 2u);
}

}  // namespace
