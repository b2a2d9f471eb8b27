// Reset asks (Reset_Check yes): the OIDs a request carries for the reset check
// after its targets' own (sysUpTime.0, ifCounterDiscontinuityTime of the
// targets' interfaces), and the values of its answer recorded in the agent clocks.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "poller/answer_match.h"

struct ResetAsk {
  int uptime = 0;                   // sysUpTime.0 is asked
  std::vector<uint32_t> ifindexes;  // each interface asked once
  std::vector<oid> names;           // their OIDs, kDiscontinuityOidLen sub-ids each
};

// 1 when ifCounterDiscontinuityTime is asked for counter targets: with
// Reset_Check and SNMPv2c (an SNMPv1 agent without the object would fail the
// whole request with noSuchName).
int reset_ask_discontinuity();

// Adds `ifindex` (0: none) to `ask` unless it holds it.
void reset_ask_interface(ResetAsk* ask, uint32_t ifindex);

// 1 when `ask` asks anything.
int reset_ask_any(const ResetAsk& ask);

// Adds the OIDs of `ask` to `pdu`, after whatever it holds.
void reset_ask_add(netsnmp_pdu* pdu, const ResetAsk& ask);

// Appends the OIDs of `ask` to `asked`, in the order reset_ask_add sends them.
void reset_ask_spans(const ResetAsk& ask, std::vector<OidSpan>* asked);

// Records in the agent clocks (agent_clock.h) of `agent` for `round` the
// values of the OIDs of `ask`, asked from position `first` of `match` (as
// reset_ask_spans appended them), read now. `vars` are the answer's varbinds.
void reset_ask_note(const ResetAsk& ask, const std::string& agent, int32_t round,
                    const std::vector<AnswerMatch>& match, size_t first,
                    const std::vector<const netsnmp_variable_list*>& vars);

// Milliseconds of the wall clock.
int64_t reset_wall_ms();
