// Matching an answer to its request: which varbind, if any, carries each asked
// target's OID, so that a value is only ever taken for the OID it was read from.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The message of a target whose answer names another OID: peer, the OID asked
// (as the target list writes it) and the OID answered (format_oid).
constexpr const char* kAnswerOtherOidFormat =
    "*** SNMP Error: (%s@%s) Answer names %s, nothing stored.\n";
// The message of a target whose OID the answer leaves out: peer, the OID asked.
constexpr const char* kAnswerMissingFormat =
    "*** SNMP Error: (%s@%s) Not in the answer, nothing stored.\n";

// An OID as a run of sub-identifiers (Net-SNMP's oid is unsigned long).
struct OidSpan {
  const unsigned long* ids = nullptr;
  size_t len = 0;
};

// 1 when `a` and `b` name the same object.
int same_oid(OidSpan a, OidSpan b);

// "." and each sub-identifier in decimal, e.g. ".1.3.6.1.2.1.2.2.1.10.5".
std::string format_oid(OidSpan name);

// How an answer stands for one asked target.
enum class MatchKind {
  kOwn,      // `varbind` carries the target's OID: its value is the target's
  kOther,    // no varbind carries it; `varbind` (unclaimed by any target) names another
  kMissing,  // no varbind carries it, and none is left over to name in its stead
};

struct AnswerMatch {
  MatchKind kind = MatchKind::kMissing;
  size_t varbind = 0;  // position in the answer (kOwn, kOther)
};

// Matches the answer's varbinds `answered` to the request's targets `asked`,
// in any order: each target takes the first varbind not yet taken that carries
// its OID (targets asking the same OID take them in turn). The varbinds left
// over are given, in order, to the targets left over, in order, as kOther.
// out->size() becomes asked.size(). An answer in the order asked takes one pass.
void match_answer(const std::vector<OidSpan>& asked, const std::vector<OidSpan>& answered,
                  std::vector<AnswerMatch>* out);
