// Reset check of the asynchronous engine (Reset_Check yes): the agent's first
// request of a round carries its sysUpTime.0, and the agent's other requests wait
// for its answer; each request carries the ifCounterDiscontinuityTime of its
// counters' interfaces; each target is judged by the agent clocks (agent_clock.h).
// Every call does nothing (or returns kResetNone) without Reset_Check.
#pragma once

#include <cstddef>

#include "poller/async_round.h"
#include "poller/evaluate_sample.h"
#include "poller/reset_ask.h"

// Before `req` is sent: it carries the agent's sysUpTime.0 when no request of
// the round did yet (or the one that did was not answered).
void async_reset_claim(AsyncRound* r, RoundRequest* req);

// The check's OIDs `req` carries, after its targets' own; the same at the send and the answer.
void async_reset_ask(const AsyncRound* r, const RoundRequest& req, ResetAsk* ask);

// The library's callback took `req` with `op`: the agent's requests wait no
// more; a request that brought no answer leaves sysUpTime.0 to a later one.
void async_reset_answered(AsyncRound* r, const RoundRequest& req, int op);

// An answer to `req` with an error at `errindex` (1-based): 1 when the index
// names one of the check's OIDs, and the targets are to be asked again
// without them (the agent's sysUpTime.0 is then not asked again this round);
// 0 otherwise (a request of the targets split or resent asks it again).
int async_reset_error(AsyncRound* r, const RoundRequest& req, long errindex);

// Records the values the answer to `req` gave for `ask`, matched in
// r->matches after the request's targets.
void async_reset_note(const AsyncRound* r, const RoundRequest& req, const ResetAsk& ask);

// The reset cause of target slot `i` whose value is `value`: why a counter
// below its previous reading is reset, or kResetNone.
int async_reset_cause(const AsyncRound* r, size_t i, const SnmpValue& value);
