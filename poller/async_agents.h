// Agents of the asynchronous engine's round: their queues of requests, the
// sends under the in-flight limits, the library's callback and the answers taken apart.
#pragma once

#include <cstddef>

#include "poller/async_round.h"

// Puts agent `a` on the round's ready list unless it is there or finished.
void agent_wake(AsyncRound* r, size_t a);

// Takes the steps of the ready agents in turn (one request each per turn)
// until every one waits or the limit in all is reached.
void async_send_ready(AsyncRound* r);

// After the round's loop, with nothing in flight: the targets parked by
// target_unanswered, agent by agent. An agent whose silence is its refusal of
// the profile (snmp_silence_refused, probed here once per agent, so that no
// other agent's answers wait behind the probes) gives its one refusal line and
// its targets count as refused; otherwise each is a no-response as any.
void async_judge_unanswered(AsyncRound* r);
