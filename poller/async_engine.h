// Asynchronous poll engine ("Engine async"): polls every target of a round from
// one thread over Net-SNMP's asynchronous session API, many OIDs per request.
#pragma once

// Starts the engine's row writer. Call once from the scheduler, after the
// database connection is open. Returns 0, or -1 when no writer could be started.
int async_engine_start();

// Polls every target of the table once: targets of one agent share requests of
// up to Async_OIDs OIDs, at most Async_AgentInflight requests in flight per agent
// and Async_Inflight in all (with "Async_Sizing adaptive" the first two are each
// agent's start, its size then following its answers: async_sizing.h); an agent that left a request
// unanswered before it answered any is sent no more this round (one that answered loses that
// request only). Each target goes through evaluate_sample; its row goes to the writer. Returns once
// every row of the round is settled. Call from the scheduler with the round in progress (no reload
// meanwhile).
void async_engine_round();
