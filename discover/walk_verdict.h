// Walk verdicts: whether one answer of a column's walk goes on with the column,
// ends it, or breaks the walk. A column ends only where the agent says so; any
// other answer fails the agent, so that a broken walk is never taken as whole.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <string>

constexpr size_t kWalkOidLimit = 32;  // sub-identifiers of an OID the walk takes

enum class WalkStep {
  kTake,  // a value of the column: store it and ask for the next
  kEnd,   // the column ends here
  kFail,  // the walk is broken: the agent fails
};

struct WalkVerdict {
  WalkStep step = WalkStep::kTake;
  std::string reason;  // for kFail: what was wrong
};

// One variable of a GETNEXT or GETBULK answer while walking the column
// `column` from `asked`: endOfMibView or an OID past the column ends it; an OID
// not after `asked` (the agent goes back or repeats), a noSuchObject or
// noSuchInstance (never an answer to a walk) or an OID of the column longer
// than kWalkOidLimit fails; anything else is taken.
WalkVerdict judge_variable(const oid* column, size_t column_len, const oid* asked, size_t asked_len,
                           const oid* name, size_t name_len, u_char type);

// The error status of an answer in the column's walk, `rows` values into it,
// `at_last_row` when the last of them is the row of the highest ifIndex: no
// error goes on (kTake); in SNMPv1 noSuchName ends the column (the end of the
// agent's view), and so does genErr in an ifXTable column (`optional`) at its
// first row or after its last one: v1 has no Counter64, and some agents answer
// a GETNEXT whose next object is one with genErr. Every other error fails, as
// does an answer without variables (`variables` 0) and no error.
WalkVerdict judge_answer(int version, long errstat, bool optional, size_t rows, bool at_last_row,
                         size_t variables);
