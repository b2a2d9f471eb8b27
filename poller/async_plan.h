// Round plan of the asynchronous engine: the pure decisions about requests, which
// targets share one, how an answer with an error is taken apart, and when an agent is sent no more.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What makes targets one agent: they may share a request.
struct AgentKey {
  std::string host;
  std::string community;
  int port = 0;
  int version = 0;
};

// 1 when `a` and `b` name the same agent (host compared as written).
int same_agent(const AgentKey& a, const AgentKey& b);

// One agent of a round with its requests; each request lists positions in the
// input of plan_requests.
struct AgentPlan {
  size_t first = 0;  // position of the agent's first target: its key
  std::vector<std::vector<size_t>> requests;
};

// Groups the targets `keys` by agent, agents in the order of their first target,
// and packs each agent's targets in input order into requests of at most
// `max_oids` (at least 1) targets.
std::vector<AgentPlan> plan_requests(const std::vector<AgentKey>& keys, size_t max_oids);

// What to do with an answer to a request of `count` targets.
enum class AnswerAction {
  kEvaluate,  // no error: every target reads its own variable
  kFailAll,   // a request of one target: the error is that target's
  kSplit,     // tooBig, or an error without a usable index: resend as two halves
  kDropOne,   // the error names variable `bad`: that target's error; resend the others
};

struct AnswerDecision {
  AnswerAction action = AnswerAction::kEvaluate;
  size_t bad = 0;  // kDropOne: position of the named variable in the request
};

// The decision for error-status `errstat` with error-index `errindex` (1-based).
AnswerDecision decide_answer(long errstat, long errindex, size_t count);

// Splits `request` into its first and second half (the first half has the
// smaller part when the count is odd). `request` holds at least two targets.
void split_request(const std::vector<size_t>& request, std::vector<size_t>* first,
                   std::vector<size_t>* second);

// `request` without its target at position `bad`.
std::vector<size_t> without_position(const std::vector<size_t>& request, size_t bad);

// The load of one agent during a round.
struct AgentLoad {
  size_t pending = 0;    // requests not yet sent
  size_t in_flight = 0;  // requests sent and not yet answered or timed out
  int dead = 0;          // 1 once a request went unanswered before any answer this round
  int answered = 0;      // 1 once the agent answered a request of this round
};

// What the engine does next with an agent.
enum class AgentStep {
  kSend,         // send its next request now
  kWait,         // nothing to send now: at its own limit, or nothing pending
  kWaitForAll,   // a request to send, but the limit in all is reached: it keeps its turn
  kFailPending,  // dead: its pending requests count as no response
  kDone,         // nothing pending and nothing in flight
};

// The step for `agent` with `total_in_flight` requests in flight in all, at most
// `per_agent` per agent and `in_all` in all.
AgentStep next_agent_step(const AgentLoad& agent, size_t total_in_flight, size_t per_agent,
                          size_t in_all);

// Records that `agent` answered a request (any answer, with an error or not).
void note_agent_answer(AgentLoad* agent);

// Records that a request of `agent` went unanswered. An agent that has not
// answered this round is sent no more (a dead agent costs one timeout); one
// that has answered lost this request only, and its other requests are sent.
void note_agent_timeout(AgentLoad* agent);
