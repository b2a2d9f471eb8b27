// Poll outcome: the problem lines and their counts, and the evaluation input.
#include "poller/poll_outcome.h"

#include <cstdio>

#include "common/config.h"
#include "poller/snmp_value.h"

// Turns the result of one target's poll into console lines, counts and evaluation input. A poll
// that gave no value goes through one outcome_ function, which prints a line and raises one error
// counter, leaving polls untouched. A poll with a value goes through sample_input, and
// add_sample_counts then adds the evaluated result to the tally. No lock is taken here, so *counts
// must not be shared between threads without one; poll_stats_add takes the mutex when a tally
// joins the shared statistics.
void outcome_no_response(const char* peer, const char* oid, PollCounts* counts) {
  printf("*** SNMP No response: (%s@%s).\n", peer, oid);
  counts->no_resp++;
}

void outcome_snmp_error(const char* peer, const char* oid, long errstat, PollCounts* counts) {
  printf("*** SNMP Error: (%s@%s) %s\n", peer, oid, snmp_errstring(static_cast<int>(errstat)));
  counts->snmp_errs++;
}

void outcome_unsuccessful(const char* peer, const char* oid, int status, PollCounts* counts) {
  printf("*** SNMP Error: (%s@%s) Unsuccessuful (%d).\n", peer, oid, status);
  counts->snmp_errs++;
}

void outcome_bad_descriptor(const char* peer, PollCounts* counts) {
  printf("*** SNMP Error: (%s) Bad descriptor.\n", peer);
  counts->snmp_errs++;
}

void outcome_unknown_oid(const char* peer, const char* oid, PollCounts* counts) {
  printf("*** SNMP Error: (%s@%s) Unknown object identifier, not sent.\n", peer, oid);
  counts->snmp_errs++;
}

void outcome_other_oid(const char* peer, const char* oid, OidSpan answered, PollCounts* counts) {
  // The temporary from format_oid lives until printf returns, so its c_str() pointer stays valid
  // for the call.
  printf(kAnswerOtherOidFormat, peer, oid, format_oid(answered).c_str());
  counts->snmp_errs++;
}

void outcome_missing(const char* peer, const char* oid, PollCounts* counts) {
  printf(kAnswerMissingFormat, peer, oid);
  counts->snmp_errs++;
}

SampleInput sample_input(const netsnmp_variable_list* var, const char* value_text, int index,
                         const char* peer, const char* oid, const TargetSnapshot& target) {
  SampleInput in;
  in.value = snmp_value_of(var);
  in.value_text = value_text;
  in.index = index;
  in.peer = peer;
  in.oid = oid;
  in.bits = target.bits;
  in.last_value = target.last_value;
  in.was_new = target.first_reading;
  in.oor = target.oor;
  // Verbosity is atomic; relaxed order is enough because no other data is published through it.
  in.verbosity = config.verbosity.load(std::memory_order_relaxed);
  in.zero_delta_inserts = config.zero_delta_inserts;
  in.db_inserts_disabled = config.db_inserts_disabled;
  return in;
}

void add_sample_counts(const SampleResult& res, PollCounts* counts) {
  // Adds rather than assigns, so one tally can span many samples: polls at 4 plus a sample
  // counting 1 gives 5. The db_inserts and no_resp fields of c are not carried over.
  const PollCounts c = sample_counts(res);
  counts->polls += c.polls;
  counts->wraps += c.wraps;
  counts->out_of_range += c.out_of_range;
  counts->snmp_errs += c.snmp_errs;
}
