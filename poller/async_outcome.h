// Outcomes of the asynchronous engine's targets: each target of a round ends in
// one of them, printed and counted as poll_outcome.h says, its row queued for the writer.
#pragma once

#include <cstddef>

#include "poller/async_round.h"

Target* target_of(const AsyncRound* r, size_t i);
// "host:port" of the agent of target slot `i`.
const char* peer_of(const AsyncRound* r, size_t i);

// The target's poll of this round is over: a new target becomes active.
void target_done(AsyncRound* r, size_t i);

// Each prints and counts its outcome for target slot `i`, then target_done.
void target_no_response(AsyncRound* r, size_t i);
void target_error(AsyncRound* r, size_t i, long errstat);
void target_unsuccessful(AsyncRound* r, size_t i, int status);
void target_other_oid(AsyncRound* r, size_t i, OidSpan answered);
void target_missing(AsyncRound* r, size_t i);
void target_bad_descriptor(AsyncRound* r, size_t i);
// An unanswered target: a no-response, but for an SNMPv3 profile with keys
// parked in the round's `unanswered` for async_judge_unanswered (an agent that
// cannot decrypt or authenticate a request says nothing).
void target_unanswered(AsyncRound* r, size_t i);
// A target of an agent that refused the profile's credentials: counted only,
// the agent's one line is written where the refusal is seen.
void target_refused(AsyncRound* r, size_t i);

// A variable of a response without error status: the evaluation as the
// workers do it; the row goes to the round's rows, which the writer takes and
// which move last_value on.
void target_evaluate(AsyncRound* r, size_t i, const netsnmp_variable_list* var);
