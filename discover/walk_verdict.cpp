// Walk verdicts: the rules by which a column's walk goes on, ends or fails.
#include "discover/walk_verdict.h"

namespace {

// Decides from plain values, without any network access or kept state, how a column's walk
// continues. judge_answer looks at the status of a whole answer, judge_variable at one variable in
// it, and both return a WalkVerdict whose reason is filled for failures. The order of the tests
// matters in both.
std::string verdict_oid(const oid* name, size_t len) {
  std::string out;
  for (size_t i = 0; i < len; ++i) out += "." + std::to_string(name[i]);
  return out;
}

WalkVerdict verdict_fail(std::string reason) { return {WalkStep::kFail, std::move(reason)}; }

}  // namespace

WalkVerdict judge_variable(const oid* column, size_t column_len, const oid* asked, size_t asked_len,
                           const oid* name, size_t name_len, u_char type) {
  // Tested before the OIDs, because endOfMibView comes back under the name that was asked for and
  // would fail the order test below.
  if (type == SNMP_ENDOFMIBVIEW) return {WalkStep::kEnd, ""};
  if (type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE) {
    return verdict_fail(std::string(type == SNMP_NOSUCHOBJECT ? "noSuchObject" : "noSuchInstance") +
                        " at " + verdict_oid(name, name_len) + " in a walk");
  }
  // Must precede the subtree test: an OID before the column also lies outside it and would pass
  // for a normal end. Asked after .10.3, a repeated .10.3 fails here.
  if (snmp_oid_compare(name, name_len, asked, asked_len) <= 0) {
    return verdict_fail("the agent went back: " + verdict_oid(name, name_len) +
                        " answered for the OID after " + verdict_oid(asked, asked_len));
  }
  // The function returns 0 when the name lies within the column. A long OID beyond the column ends
  // the walk here, before its length is judged.
  if (netsnmp_oid_is_subtree(column, column_len, name, name_len) != 0) return {WalkStep::kEnd, ""};
  if (name_len > kWalkOidLimit) {
    return verdict_fail("an OID of " + std::to_string(name_len) + " sub-identifiers (at most " +
                        std::to_string(kWalkOidLimit) + ") after " + verdict_oid(asked, asked_len));
  }
  return {WalkStep::kTake, ""};
}

WalkVerdict judge_answer(int version, long errstat, bool optional, size_t rows, bool at_last_row,
                         size_t variables) {
  if (version != 2 && errstat == SNMP_ERR_NOSUCHNAME) return {WalkStep::kEnd, ""};
  // At any other point in the column genErr falls through to the failure below, so rows are not
  // lost silently in the middle.
  if (version != 2 && errstat == SNMP_ERR_GENERR && optional && (rows == 0 || at_last_row)) {
    return {WalkStep::kEnd, ""};
  }
  if (errstat != SNMP_ERR_NOERROR) {
    return verdict_fail(std::string("the agent answered with an error: ") +
                        snmp_errstring(static_cast<int>(errstat)) +
                        (rows > 0 ? " after " + std::to_string(rows) + " rows" : ""));
  }
  if (variables == 0) return verdict_fail("an answer without variables");
  return {WalkStep::kTake, ""};
}
