// Tests of the poll status decisions: the rows a round writes, the agent's
// outcome, the texts, and the statements' batches.
#include "poller/poll_status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "poller/target_hash.h"
#include "tests/poller/test_target.h"

namespace {

// Follows poll outcomes from code to SQL: single target codes are condensed into one for the
// agent, turned into words and error texts, selected as StatusRow entries, and finally written as
// INSERT statements. A row with a target describes that target, and one with a null target
// describes the agent as a whole. Rows refer to their Target by raw pointer, so the tests keep the
// owning unique_ptr alive while rows are in use. status_rows compares a target's outcome with its
// outcome_written to decide whether the target gets a row.
TEST(PollStatus, AgentOutcomeFromItsTargets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> codes;
    uint8_t want;
  };
  const uint8_t gen_err = outcome_of_errstat(5);
  // The order of precedence is any answer, then silence, then the first error in list order. With
  // a bad OID ahead of a general error the agent gets the bad OID.
  const Case cases[] = {
      {"none polled", {}, kOutcomeNone},
      {"one answered among failures",
       {kOutcomeNoResponse, gen_err, kOutcomeAnswered},
       kOutcomeAnswered},
      {"silence beats errors", {gen_err, kOutcomeNoResponse}, kOutcomeNoResponse},
      {"the first error", {kOutcomeBadOid, gen_err}, kOutcomeBadOid},
      {"targets not polled are left out", {kOutcomeNone, kOutcomeNoResponse}, kOutcomeNoResponse},
  };
  for (const Case& c : cases) EXPECT_EQ(agent_outcome(c.codes), c.want) << c.name;
}

TEST(PollStatus, WordsAndErrorTexts) {
  struct Case {
    uint8_t code;
    const char* word;
    const char* error;
  };
  // Only the error outcomes carry a text. Status 0 still maps to an error, with the text of
  // tooBig, which is status 1 in SNMP.
  const Case cases[] = {
      {kOutcomeNone, "", ""},
      {kOutcomeAnswered, "answered", ""},
      {kOutcomeNoResponse, "no response", ""},
      {kOutcomeBadDescriptor, "error", "Bad descriptor."},
      {kOutcomeBadOid, "error", "Unknown object identifier, not sent."},
      {kOutcomeBadValue, "error", "The value is no number."},
      {outcome_of_errstat(5), "error", "(genError) A general failure occured"},
      {outcome_of_errstat(0), "error", "(tooBig) Response message would have been too large."},
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_STREQ(outcome_word(c.code), c.word) << int(c.code);
    EXPECT_EQ(outcome_error(c.code), c.error) << int(c.code);
  }
  EXPECT_EQ(outcome_of_errstat(100000), 255);  // kept within the code's byte
}

// A round's rows: every agent polled, and the targets whose outcome changed;
// the last answer of a target that stops answering is the previous round's.
TEST(PollStatus, RowsOfARound) {
  struct Case {
    const char* name;
    uint8_t written, outcome;
    bool target_row;
    time_t last_answer;
  };
  // Two different times show which round a last answer was taken from.
  const time_t now = 2000, before = 1990;
  // A target row needs an outcome that is not kOutcomeNone and differs from the written one. For
  // "stops answering" that gives a target row with last answer 1990 and an agent row with 0. Where
  // no target row is expected, the last_answer column is not used.
  const Case cases[] = {
      {"first answer", kOutcomeNone, kOutcomeAnswered, true, now},
      {"still answering", kOutcomeAnswered, kOutcomeAnswered, false, 0},
      {"stops answering", kOutcomeAnswered, kOutcomeNoResponse, true, before},
      {"still silent", kOutcomeNoResponse, kOutcomeNoResponse, false, 0},
      {"silent to error", kOutcomeNoResponse, kOutcomeBadOid, true, 0},
      {"first poll silent", kOutcomeNone, kOutcomeNoResponse, true, 0},
      {"answers again", kOutcomeNoResponse, kOutcomeAnswered, true, now},
      {"not polled", kOutcomeAnswered, kOutcomeNone, false, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Target> t = make_target("10.0.0.1", ".1.3.6.1.2.1.2.2.1.10.1");
    t->outcome_written = c.written;
    t->outcome = c.outcome;
    const std::vector<StatusRow> rows = status_rows({t.get()}, now, before);
    const bool polled = c.outcome != kOutcomeNone;
    // Fatal, because the rows are indexed below: a changed target and its agent make 2 rows, an
    // unchanged one leaves 1, an unpolled one 0.
    ASSERT_EQ(rows.size(), (c.target_row ? 1u : 0u) + (polled ? 1u : 0u)) << c.name;
    if (c.target_row) {
      EXPECT_EQ(rows[0].target, t.get()) << c.name;
      EXPECT_EQ(rows[0].code, c.outcome) << c.name;
      EXPECT_EQ(rows[0].last_answer, c.last_answer) << c.name;
    }
    if (polled) {
      // The agent's row comes after the target's.
      const StatusRow& agent = rows.back();
      EXPECT_EQ(agent.target, nullptr) << c.name;
      EXPECT_STREQ(agent.agent, "10.0.0.1") << c.name;
      EXPECT_EQ(agent.last_answer, c.outcome == kOutcomeAnswered ? now : 0) << c.name;
    }
  }
}

// Batches of kStatusRowsPerStatement rows; texts as hexadecimal literals, so a
// quote in a target's fields cannot end the string.
TEST(PollStatus, StatementsAreBatchedUpserts) {
  // Rows keep pointers to the target and its host. Growth of this vector moves only the
  // unique_ptrs, so the targets stay where they are.
  std::vector<std::unique_ptr<Target>> targets;
  std::vector<StatusRow> rows;
  // One row more than a batch holds, so the second statement has exactly one.
  for (size_t i = 0; i < kStatusRowsPerStatement + 1; ++i) {
    targets.push_back(make_target("h'x", ".1.3", "traffic", static_cast<int>(i)));
    rows.push_back(StatusRow{targets.back()->host, targets.back().get(), kOutcomeAnswered, 100});
  }
  const std::vector<std::string> s = status_statements(rows, "poll`status", 100);
  ASSERT_EQ(s.size(), 2u);
  // A search from the end limited to position 0 is a prefix test. The literals read h'x, traffic
  // and .1.3 in hexadecimal, and the backquote in the table name is doubled.
  EXPECT_EQ(s[0].rfind("INSERT INTO `poll``status` (agent, tbl, oid, interface_id, outcome, "
                       "error, since, polled, last_answer) VALUES (X'682778',X'74726166666963',"
                       "X'2E312E33',0,'answered','',FROM_UNIXTIME(100),FROM_UNIXTIME(100),"
                       "FROM_UNIXTIME(100)),",
                       0),
            0u)
      << s[0].substr(0, 300);
  EXPECT_NE(s[0].find(" ON DUPLICATE KEY UPDATE "), std::string::npos);
  // Inside a row a closing parenthesis and comma are followed by the next column, so this sequence
  // would mean a second row.
  EXPECT_EQ(s[1].find("),("), std::string::npos);  // the one row left
  const std::vector<StatusRow> agent{{"a", nullptr, kOutcomeNoResponse, 0}};
  // An agent row has empty table and OID and interface 0. The time 5 fills since and polled, while
  // a last answer of 0 becomes NULL rather than a date in 1970.
  EXPECT_NE(status_statements(agent, "t", 5)[0].find("(X'61','','',0,'no response','',"
                                                     "FROM_UNIXTIME(5),FROM_UNIXTIME(5),NULL)"),
            std::string::npos);
}

}  // namespace
