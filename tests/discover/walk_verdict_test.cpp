// Tests of the walk verdicts: where a column ends, and which answers break the
// walk (the agent going back or repeating, exceptions, over-long OIDs, errors).
#include "discover/walk_verdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the two judges of a walk from tables, without an agent. judge_variable compares one
// returned OID with the column and the OID asked for, while judge_answer looks at the answer as a
// whole: version, error status and number of variables. Both return a step (take, end or fail) and
// a reason. make_oid appends sub-identifiers of value 1 to reach the length limit: the 11 of row3
// plus 21 make 32, which is still taken, and plus 22 make 33, which fails.
std::vector<oid> make_oid(std::vector<oid> head, size_t extra = 0) {
  for (size_t i = 0; i < extra; ++i) head.push_back(1);
  return head;
}

TEST(JudgeVariable, Table) {
  const std::vector<oid> column = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2};  // ifDescr
  const std::vector<oid> row3 = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 3};
  // The cases also fix which rule wins. endOfMibView comes with the very OID asked for, so it must
  // end the walk before the check for a repeated OID can fail it. An OID below the one asked for
  // fails even outside the column, where a higher one ends the walk. Past the column, 33
  // sub-identifiers (10 plus 23) end the walk and are no length error.
  const struct {
    const char* what;
    std::vector<oid> asked;
    std::vector<oid> name;
    u_char type;
    WalkStep step;
    const char* reason;  // the start of the reason of a failure
  } cases[] = {
      {"first row", column, row3, ASN_OCTET_STR, WalkStep::kTake, ""},
      {"next row", row3, {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 7}, ASN_OCTET_STR, WalkStep::kTake, ""},
      {"an instance of two sub-ids",
       row3,
       {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 3, 1},
       ASN_OCTET_STR,
       WalkStep::kTake,
       ""},
      {"the next column", row3, {1, 3, 6, 1, 2, 1, 2, 2, 1, 3, 1}, ASN_INTEGER, WalkStep::kEnd, ""},
      {"past the table", row3, {1, 3, 6, 1, 2, 1, 4, 1}, ASN_INTEGER, WalkStep::kEnd, ""},
      {"endOfMibView", row3, row3, SNMP_ENDOFMIBVIEW, WalkStep::kEnd, ""},
      {"the same OID again", row3, row3, ASN_OCTET_STR, WalkStep::kFail, "the agent went back: "},
      {"lower, in the column",
       row3,
       {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 2},
       ASN_OCTET_STR,
       WalkStep::kFail,
       "the agent went back: .1.3.6.1.2.1.2.2.1.2.2 answered for the OID after "
       ".1.3.6.1.2.1.2.2.1.2.3"},
      {"lower, outside the column",
       row3,
       {1, 3, 6, 1, 2, 1, 1, 1, 0},
       ASN_OCTET_STR,
       WalkStep::kFail,
       "the agent went back: .1.3.6.1.2.1.1.1.0"},
      {"lower, before the column",
       column,
       {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 9},
       ASN_INTEGER,
       WalkStep::kFail,
       "the agent went back"},
      {"noSuchInstance",
       row3,
       {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 4},
       SNMP_NOSUCHINSTANCE,
       WalkStep::kFail,
       "noSuchInstance at .1.3.6.1.2.1.2.2.1.2.4 in a walk"},
      {"noSuchObject",
       row3,
       {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 4},
       SNMP_NOSUCHOBJECT,
       WalkStep::kFail,
       "noSuchObject at"},
      {"32 sub-ids", row3, make_oid(row3, 21), ASN_OCTET_STR, WalkStep::kTake, ""},
      {"33 sub-ids", row3, make_oid(row3, 22), ASN_OCTET_STR, WalkStep::kFail,
       "an OID of 33 sub-identifiers (at most 32)"},
      {"33 sub-ids past the column", row3, make_oid({1, 3, 6, 1, 2, 1, 2, 2, 1, 3}, 23),
       ASN_INTEGER, WalkStep::kEnd, ""},
  };
  for (const auto& c : cases) {
    const WalkVerdict v = judge_variable(column.data(), column.size(), c.asked.data(),
                                         c.asked.size(), c.name.data(), c.name.size(), c.type);
    EXPECT_EQ(v.step, c.step) << c.what;
    // Position 0 means the reason starts with the expected text. An empty expectation matches any
    // reason, so the take and end cases check only the step.
    EXPECT_EQ(v.reason.find(c.reason), 0u) << c.what << ": " << v.reason;
  }
}

TEST(JudgeAnswer, Table) {
  // SNMPv1 has no endOfMibView, so noSuchName is its normal end of a walk; under v2c the same
  // status is a failure.
  const struct {
    const char* what;
    int version;
    long errstat;
    // A genErr counts as the end only under v1, with optional set, and at an edge of the table: no
    // rows yet, or at_last_row. With 2 rows and at_last_row false it fails, and the reason tells
    // the row count.
    bool optional;
    size_t rows;
    bool at_last_row;
    // An answer with no variables fails even when its error status is noError.
    size_t variables;
    WalkStep step;
    const char* reason;
  } cases[] = {
      {"v2c values", 2, SNMP_ERR_NOERROR, false, 0, false, 24, WalkStep::kTake, ""},
      {"v1 value", 1, SNMP_ERR_NOERROR, true, 5, false, 1, WalkStep::kTake, ""},
      {"v1 end of view", 1, SNMP_ERR_NOSUCHNAME, false, 7, false, 1, WalkStep::kEnd, ""},
      {"v1 genErr at ifXTable's first row", 1, SNMP_ERR_GENERR, true, 0, false, 1, WalkStep::kEnd,
       ""},
      {"v1 genErr after ifXTable's last row", 1, SNMP_ERR_GENERR, true, 3, true, 1, WalkStep::kEnd,
       ""},
      {"v1 genErr inside ifXTable", 1, SNMP_ERR_GENERR, true, 2, false, 1, WalkStep::kFail,
       "the agent answered with an error: (genError) A general failure occured after 2 rows"},
      {"v1 genErr in ifTable", 1, SNMP_ERR_GENERR, false, 0, false, 1, WalkStep::kFail,
       "the agent answered with an error: (genError)"},
      {"v1 tooBig", 1, SNMP_ERR_TOOBIG, true, 0, false, 1, WalkStep::kFail,
       "the agent answered with an error: (tooBig)"},
      {"v2c noSuchName", 2, SNMP_ERR_NOSUCHNAME, false, 0, false, 1, WalkStep::kFail,
       "the agent answered with an error: (noSuchName)"},
      {"v2c genErr in ifXTable", 2, SNMP_ERR_GENERR, true, 0, false, 1, WalkStep::kFail,
       "the agent answered with an error"},
      {"no variables", 2, SNMP_ERR_NOERROR, false, 3, false, 0, WalkStep::kFail,
       "an answer without variables"},
  };
  for (const auto& c : cases) {
    const WalkVerdict v =
        judge_answer(c.version, c.errstat, c.optional, c.rows, c.at_last_row, c.variables);
    EXPECT_EQ(v.step, c.step) << c.what;
    EXPECT_EQ(v.reason.find(c.reason), 0u) << c.what << ": " << v.reason;
  }
}

}  // namespace
