// Outcomes of the asynchronous engine's targets: the shared lines and counts, the evaluation.
#include "poller/async_outcome.h"

#include <cstdio>

#include "common/config.h"
#include "poller/async_reset.h"
#include "poller/evaluate_sample.h"
#include "poller/poll_outcome.h"
#include "poller/poll_status.h"
#include "poller/target_hash.h"

namespace {

constexpr int kEngineIndex = 0;  // "Thread [%d]" of the evaluation messages

// A relaxed load is enough because the level is read on its own and orders no other memory; two
// calls may return different levels if it changes in between.
uint32_t level() { return config.verbosity.load(std::memory_order_relaxed); }

}  // namespace

Target* target_of(const AsyncRound* r, size_t i) { return r->table->targets[i].target; }

const char* peer_of(const AsyncRound* r, size_t i) {
  return r->table->agents[r->table->targets[i].agent].peer.c_str();
}

void target_done(AsyncRound* r, size_t i) {
  // The test uses the snapshot's was_new, not the target's present state, so a target that was not
  // new when the round began keeps whatever state it has.
  if (r->targets[i].was_new) target_of(r, i)->state = TARGET_ACTIVE;
}

void target_no_response(AsyncRound* r, size_t i) {
  outcome_no_response(peer_of(r, i), target_of(r, i)->oid, &r->counts);
  target_of(r, i)->outcome = kOutcomeNoResponse;
  target_done(r, i);
}

void target_error(AsyncRound* r, size_t i, long errstat) {
  outcome_snmp_error(peer_of(r, i), target_of(r, i)->oid, errstat, &r->counts);
  // The stored outcome depends on the error status itself, unlike the fixed outcomes of the other
  // endings.
  target_of(r, i)->outcome = outcome_of_errstat(errstat);
  target_done(r, i);
}

void target_unsuccessful(AsyncRound* r, size_t i, int status) {
  outcome_unsuccessful(peer_of(r, i), target_of(r, i)->oid, status, &r->counts);
  target_of(r, i)->outcome = kOutcomeUnsuccessful;
  target_done(r, i);
}

void target_other_oid(AsyncRound* r, size_t i, OidSpan answered) {
  outcome_other_oid(peer_of(r, i), target_of(r, i)->oid, answered, &r->counts);
  target_of(r, i)->outcome = kOutcomeOtherOid;
  target_done(r, i);
}

void target_missing(AsyncRound* r, size_t i) {
  outcome_missing(peer_of(r, i), target_of(r, i)->oid, &r->counts);
  target_of(r, i)->outcome = kOutcomeMissing;
  target_done(r, i);
}

void target_refused(AsyncRound* r, size_t i) {
  // Only the error count moves here. Printing as well would repeat the agent's refusal once per
  // target.
  r->counts.snmp_errs++;
  target_of(r, i)->outcome = kOutcomeUnsuccessful;
  target_done(r, i);
}

void target_bad_descriptor(AsyncRound* r, size_t i) {
  outcome_bad_descriptor(peer_of(r, i), &r->counts);
  target_of(r, i)->outcome = kOutcomeBadDescriptor;
  target_done(r, i);
}

void target_evaluate(AsyncRound* r, size_t i, const netsnmp_variable_list* var) {
  const RoundTarget& t = r->targets[i];
  if (t.waits) {  // no difference against a last_value that may be stale
    // The poll still counts, but no row is queued and no reading recorded, so last_value stays as
    // it is for the earlier row to settle.
    r->counts.polls++;
    target_of(r, i)->outcome = kOutcomeAnswered;
    target_done(r, i);
    return;
  }
  const TableTarget& tt = r->table->targets[i];
  const uint32_t verbosity = level();
  char value_text[kValueTextSize];
  // Below level 3 nothing fills the buffer, yet sample_input still receives it, so it has to hold
  // a terminated string.
  value_text[0] = '\0';
  // Only the level-3 result line shows the value's text.
  if (verbosity >= 3) {
    snprint_value(value_text, sizeof value_text, &r->table->names[tt.name_at], tt.name_len, var);
  }
  // Previous reading and width come from the round's snapshot rather than from the live target,
  // the same source async_reset_cause reads.
  const TargetSnapshot snapshot{t.bits, t.last_value, t.first_reading, t.oor};
  SampleInput in =
      sample_input(var, value_text, kEngineIndex, peer_of(r, i), tt.target->oid, snapshot);
  in.verbosity = verbosity;  // the level the value's text was printed for
  // This has to follow sample_input, which fills in.value, and precede evaluate_sample, which
  // receives the cause in its input.
  in.reset = async_reset_cause(r, i, in.value);
  const SampleResult res = evaluate_sample(in, stdout);
  add_sample_counts(res, &r->counts);
  target_of(r, i)->outcome = res.snmp_errs ? kOutcomeBadValue : kOutcomeAnswered;
  // With a row, the reading travels inside it and is not recorded here, so last_value does not run
  // ahead of the row. Without one, the writer has nothing to carry it, and the reading is recorded
  // at once.
  if (res.insert_row) {
    r->rows.push_back(PendingRow{tt.target, res.insert_val, res.reading, res.store_reading});
  } else if (res.store_reading) {
    target_record_reading(tt.target, res.reading);
  }
  target_done(r, i);
}
