// Round plan of the asynchronous engine: packing by agent, taking an erroneous
// answer apart, and the per-agent send and dead decisions.
#include "poller/async_plan.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <unordered_map>

// These are the four fields plan_key_text joins. A field added to one must be added to the other,
// or grouping and comparison would disagree about what one agent is.
int same_agent(const AgentKey& a, const AgentKey& b) {
  return a.host == b.host && a.community == b.community && a.port == b.port &&
         a.version == b.version;
}

namespace {

// The key as one text for hashing: the fields joined by a byte no host,
// community or number holds.
std::string plan_key_text(const AgentKey& k) {
  // Without the separators, host "ab" with community "c" and host "a" with community "bc" would
  // give the same text and share requests.
  std::string s = k.host;
  s += '\0';
  s += k.community;
  s += '\0';
  s += std::to_string(k.port);
  s += '\0';
  s += std::to_string(k.version);
  return s;
}

}  // namespace

std::vector<AgentPlan> plan_requests(const std::vector<AgentKey>& keys, size_t max_oids) {
  // A limit of 0 is taken as 1, so each request holds at least one target.
  const size_t per_request = std::max<size_t>(max_oids, 1);
  std::vector<AgentPlan> agents;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < keys.size(); ++i) {
    // For a new key, agents.size() is the index the emplace_back below is about to fill; for a
    // known key the stored index stays. Input order is thus kept even when agents interleave.
    auto [it, added] = index.try_emplace(plan_key_text(keys[i]), agents.size());
    if (added) {
      agents.emplace_back();
      agents.back().first = i;
    }
    AgentPlan& agent = agents[it->second];
    // Only the last request can have room: five targets with a limit of 2 become requests of 2, 2
    // and 1.
    if (agent.requests.empty() || agent.requests.back().size() >= per_request) {
      agent.requests.emplace_back();
    }
    agent.requests.back().push_back(i);
  }
  return agents;
}

AnswerDecision decide_answer(long errstat, long errindex, size_t count) {
  AnswerDecision d;
  if (errstat == SNMP_ERR_NOERROR) return d;
  // Tested before tooBig, since a single target cannot be divided further; this is what ends
  // repeated splitting.
  if (count <= 1) {
    d.action = AnswerAction::kFailAll;
  } else if (errstat != SNMP_ERR_TOOBIG && errindex >= 1 &&
             static_cast<size_t>(errindex) <= count) {
    d.action = AnswerAction::kDropOne;
    // From 1-based to a position: index 3 of 5 gives 2, while index 0 or 6 of 5 falls through to
    // the split.
    d.bad = static_cast<size_t>(errindex - 1);
  } else {
    d.action = AnswerAction::kSplit;
  }
  return d;
}

void split_request(const std::vector<size_t>& request, std::vector<size_t>* first,
                   std::vector<size_t>* second) {
  // Five targets give 2 and 3. A single one would leave the first half empty and the second
  // unchanged, hence the minimum of two.
  const size_t half = request.size() / 2;
  first->assign(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(half));
  second->assign(request.begin() + static_cast<std::ptrdiff_t>(half), request.end());
}

std::vector<size_t> without_position(const std::vector<size_t>& request, size_t bad) {
  std::vector<size_t> out;
  out.reserve(request.size());
  for (size_t i = 0; i < request.size(); ++i) {
    if (i != bad) out.push_back(request[i]);
  }
  return out;
}

AgentStep next_agent_step(const AgentLoad& agent, size_t total_in_flight, size_t per_agent,
                          size_t in_all) {
  // Comes before the dead test, so a dead agent with an empty queue still finishes once its last
  // request in flight is settled.
  if (agent.pending == 0) return agent.in_flight == 0 ? AgentStep::kDone : AgentStep::kWait;
  if (agent.dead) return AgentStep::kFailPending;
  // The agent's own limit is tested first, so kWaitForAll means that only the overall limit holds
  // it back.
  if (agent.in_flight >= per_agent) return AgentStep::kWait;
  if (total_in_flight >= in_all) return AgentStep::kWaitForAll;
  return AgentStep::kSend;
}

void note_agent_answer(AgentLoad* agent) { agent->answered = 1; }

void note_agent_timeout(AgentLoad* agent) {
  // Nothing here clears dead again: an answer arriving later sets answered but does not revive the
  // agent.
  if (!agent->answered) agent->dead = 1;
}
