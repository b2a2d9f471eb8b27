// Matching an answer to its request by OID (poller/answer_match.h).
#include "poller/answer_match.h"

#include <cstdio>

int same_oid(OidSpan a, OidSpan b) {
  // Without this test a shorter OID would match any longer one that begins with it, and the loop
  // could read past `b`.
  if (a.len != b.len) return 0;
  for (size_t i = 0; i < a.len; ++i) {
    if (a.ids[i] != b.ids[i]) return 0;
  }
  return 1;
}

std::string format_oid(OidSpan name) {
  std::string out;
  // Room for the dot, the 20 digits of the largest 64-bit value and the terminating null: 22
  // bytes.
  char part[24];
  for (size_t i = 0; i < name.len; ++i) {
    snprintf(part, sizeof part, ".%lu", name.ids[i]);
    out += part;
  }
  return out;
}

namespace {

// 1 when every varbind names its target, position by position.
int match_in_order(const std::vector<OidSpan>& asked, const std::vector<OidSpan>& answered) {
  // Extra varbinds at the end of the answer do not matter; too few would be indexed past their end
  // below.
  if (asked.size() > answered.size()) return 0;
  for (size_t i = 0; i < asked.size(); ++i) {
    if (!same_oid(asked[i], answered[i])) return 0;
  }
  return 1;
}

}  // namespace

void match_answer(const std::vector<OidSpan>& asked, const std::vector<OidSpan>& answered,
                  std::vector<AnswerMatch>* out) {
  out->assign(asked.size(), AnswerMatch{});
  if (match_in_order(asked, answered)) {
    for (size_t i = 0; i < asked.size(); ++i) (*out)[i] = AnswerMatch{MatchKind::kOwn, i};
    return;
  }
  std::vector<char> taken(answered.size(), 0);
  for (size_t t = 0; t < asked.size(); ++t) {
    for (size_t v = 0; v < answered.size(); ++v) {
      if (!taken[v] && same_oid(asked[t], answered[v])) {
        taken[v] = 1;
        (*out)[t] = AnswerMatch{MatchKind::kOwn, v};
        break;
      }
    }
  }
  // Asked A, B, C and answered C, X: C owns varbind 0, A gets X as kOther, and B stays kMissing
  // from the assign above.
  size_t v = 0;
  for (AnswerMatch& m : *out) {
    if (m.kind == MatchKind::kOwn) continue;
    while (v < answered.size() && taken[v]) ++v;
    if (v == answered.size()) break;
    m = AnswerMatch{MatchKind::kOther, v++};
  }
}
