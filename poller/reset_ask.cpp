// Reset asks: the check's OIDs added to a request, and its answer's values recorded.
#include "poller/reset_ask.h"

#include <algorithm>

#include "common/clock.h"
#include "common/config.h"
#include "poller/agent_clock.h"
#include "poller/reset_check.h"
#include "poller/snmp_value.h"

// Collects the extra OIDs of a request and later turns their answers into agent clock readings. A
// ResetAsk is filled first; reset_ask_add and reset_ask_spans then walk it in one order, uptime
// before the interfaces. reset_ask_note depends on that order, since it finds each value by
// position alone.
int reset_ask_discontinuity() { return config.Reset_Check && config.SNMP_Ver == 2 ? 1 : 0; }

void reset_ask_interface(ResetAsk* ask, uint32_t ifindex) {
  if (ifindex == 0) return;
  if (std::find(ask->ifindexes.begin(), ask->ifindexes.end(), ifindex) != ask->ifindexes.end()) {
    return;
  }
  ask->ifindexes.push_back(ifindex);
  const size_t at = ask->names.size();
  // Growing names can move its storage, so add every interface before reset_ask_spans takes
  // pointers into it. With 12 sub-ids each, the second interface fills 12 to 23.
  ask->names.resize(at + kDiscontinuityOidLen);
  discontinuity_oid(ifindex, &ask->names[at]);
}

int reset_ask_any(const ResetAsk& ask) { return ask.uptime || !ask.ifindexes.empty() ? 1 : 0; }

void reset_ask_add(netsnmp_pdu* pdu, const ResetAsk& ask) {
  if (ask.uptime) snmp_add_null_var(pdu, kSysUpTimeOid, kSysUpTimeOidLen);
  for (size_t k = 0; k < ask.ifindexes.size(); ++k) {
    snmp_add_null_var(pdu, &ask.names[k * kDiscontinuityOidLen], kDiscontinuityOidLen);
  }
}

void reset_ask_spans(const ResetAsk& ask, std::vector<OidSpan>* asked) {
  if (ask.uptime) asked->push_back(OidSpan{kSysUpTimeOid, kSysUpTimeOidLen});
  for (size_t k = 0; k < ask.ifindexes.size(); ++k) {
    asked->push_back(OidSpan{&ask.names[k * kDiscontinuityOidLen], kDiscontinuityOidLen});
  }
}

void reset_ask_note(const ResetAsk& ask, const std::string& agent, int32_t round,
                    const std::vector<AnswerMatch>& match, size_t first,
                    const std::vector<const netsnmp_variable_list*>& vars) {
  // One wall time serves all values of the answer, so uptime and discontinuity stay comparable.
  const int64_t now = reset_wall_ms();
  size_t at = first;
  // An OID without an answer of its own yields a reading with known 0, which is still noted.
  auto value_at = [&](size_t k) {
    if (k >= match.size() || match[k].kind != MatchKind::kOwn) return TicksReading{};
    return ticks_of(snmp_value_of(vars[match[k].varbind]), now);
  };
  if (ask.uptime) clock_note_uptime(agent, round, value_at(at++));
  for (uint32_t ifindex : ask.ifindexes) {
    clock_note_discontinuity(agent, ifindex, round, value_at(at++));
  }
}

int64_t reset_wall_ms() { return static_cast<int64_t>(wall_seconds() * 1000.0); }
