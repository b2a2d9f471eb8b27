// Poll outcome: what both engines print and count for a target's poll that gave
// no value, and the evaluation input of one that did, built once for both.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>

#include "poller/answer_match.h"
#include "poller/evaluate_sample.h"
#include "poller/poll_stats.h"

// Sub-identifiers of an OID a target may name, and bytes of a value's printable text.
constexpr size_t kMaxSubIds = 128;
constexpr size_t kValueTextSize = 512;

// Each prints its line on standard output for the target `oid` of agent `peer`
// ("host:port") and counts it in *counts: no response one no_resp, the others
// one snmp_errs.
void outcome_no_response(const char* peer, const char* oid, PollCounts* counts);
void outcome_snmp_error(const char* peer, const char* oid, long errstat, PollCounts* counts);
void outcome_unsuccessful(const char* peer, const char* oid, int status, PollCounts* counts);
void outcome_bad_descriptor(const char* peer, PollCounts* counts);
void outcome_unknown_oid(const char* peer, const char* oid, PollCounts* counts);
// The answer names another OID in the target's stead, or leaves it out: nothing is stored.
void outcome_other_oid(const char* peer, const char* oid, OidSpan answered, PollCounts* counts);
void outcome_missing(const char* peer, const char* oid, PollCounts* counts);

// The target's state that the evaluation reads, as taken at the round's hand-off.
struct TargetSnapshot {
  uint16_t bits = 0;
  uint64_t last_value = 0;
  int first_reading = 0;  // target_first_reading
  int64_t oor = 0;
};

// The evaluation input of `var`, answered for target `oid` of `peer`, with
// `value_text` its printable value, `index` the "Thread [%d]" of the messages,
// and the settings of the configuration (verbosity, zero-delta inserts, inserts off).
SampleInput sample_input(const netsnmp_variable_list* var, const char* value_text, int index,
                         const char* peer, const char* oid, const TargetSnapshot& target);

// Adds the counts of an evaluated sample to *counts.
void add_sample_counts(const SampleResult& res, PollCounts* counts);
