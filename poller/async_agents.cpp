// Agents of the asynchronous engine's round: queues, sends, the callback, answers.
#include "poller/async_agents.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/diag.h"
#include "common/snmp_calls.h"
#include "common/snmp_handle.h"
#include "poller/async_outcome.h"
#include "poller/async_reset.h"
#include "poller/async_sizing.h"
#include "poller/poll_stats.h"
#include "poller/poller_state.h"
#include "poller/v3_refusal.h"

namespace {

RefusalLog refusals;  // the agents told this round; the engine's one thread

// Most agents whose sessions are kept from one round to the next: a larger
// table opens and closes them round by round, so that the descriptors held
// between rounds stay few.
constexpr size_t kKeptSessions = 512;

// Puts a new request of `targets` at the front of the agent's queue: a split
// or retried request goes out before the agent's other requests.
void agent_requeue(AsyncRound* r, size_t a, std::vector<size_t> targets) {
  r->requests.push_back(RoundRequest{r, a, std::move(targets), 0});
  r->agents[a].pending.push_front(&r->requests.back());
  r->agents[a].load.pending++;
}

void agent_fail_pending(AsyncRound* r, RoundAgent* agent, void (*fail)(AsyncRound*, size_t)) {
  for (RoundRequest* req : agent->pending) {
    for (size_t i : req->targets) fail(r, i);
  }
  for (size_t i = agent->uncut_from; i < agent->uncut_to; ++i) fail(r, i);
  agent->uncut_from = agent->uncut_to;
  agent->pending.clear();
  agent->load.pending = 0;
}

uint64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Async_Sizing adaptive: with no request queued, the agent's next one is cut
// from its slots not yet asked, at its OIDs per request of the moment.
void agent_cut(AsyncRound* r, size_t a) {
  RoundAgent& agent = r->agents[a];
  if (!agent.pending.empty() || agent.uncut_from >= agent.uncut_to) return;
  const size_t n = std::min(r->table->agents[a].sizing.oids, agent.uncut_to - agent.uncut_from);
  std::vector<size_t> targets(n);
  for (size_t k = 0; k < n; ++k) targets[k] = agent.uncut_from + k;
  agent.uncut_from += n;
  r->requests.push_back(RoundRequest{r, a, std::move(targets), 0});
  agent.pending.push_back(&r->requests.back());
  // The uncut slots counted as one pending request: the new one takes its
  // place, and stays beside it while slots are left.
  if (agent.uncut_from < agent.uncut_to) agent.load.pending++;
}

// Async_Sizing adaptive: the agent's size after what became of `req`.
void agent_resize(AsyncRound* r, const RoundRequest* req, SizingEvent event) {
  if (config.Async_Sizing != kSizingAdaptive) return;
  SizingInput what;
  what.event = event;
  what.sent_us = req->sent_us;
  what.now_us = monotonic_us();
  what.count = req->targets.size();
  AgentSizing& sizing = r->table->agents[req->agent].sizing;
  sizing = next_sizing(sizing, what, sizing_bounds(config.Async_OIDs, config.Async_AgentInflight));
}

// The sizing event of an answer with error status `errstat`.
SizingEvent answer_event(long errstat) {
  if (errstat == SNMP_ERR_NOERROR) return SizingEvent::kAnswer;
  return errstat == SNMP_ERR_TOOBIG ? SizingEvent::kTooBig : SizingEvent::kError;
}

// The agent's round is over: its session is kept for the next round, or closed.
void agent_finish(AsyncRound* r, size_t a) {
  RoundAgent& agent = r->agents[a];
  agent.finished = 1;
  if (agent.failed || r->table->agents.size() > kKeptSessions) {
    r->table->agents[a].session.reset();
  }
  r->agents_left--;
}

// An error answer taken apart: the named target's error, the others again.
void answer_with_error(AsyncRound* r, RoundRequest* req, const netsnmp_pdu* pdu) {
  if (async_reset_error(r, *req, pdu->errindex)) {  // asked again without the check's OIDs
    agent_requeue(r, req->agent, req->targets);
    r->requests.back().bare = 1;
    return;
  }
  const AnswerDecision d = decide_answer(pdu->errstat, pdu->errindex, req->targets.size());
  if (d.action == AnswerAction::kFailAll) {
    for (size_t i : req->targets) target_error(r, i, pdu->errstat);
    return;
  }
  console(2, "Request of %zu OIDs to %s %s: %s\n", req->targets.size(),
          r->table->agents[req->agent].peer.c_str(),
          d.action == AnswerAction::kSplit ? "split in two" : "sent again without one",
          snmp_errstring(static_cast<int>(pdu->errstat)));
  if (d.action == AnswerAction::kDropOne) {
    target_error(r, req->targets[d.bad], pdu->errstat);
    agent_requeue(r, req->agent, without_position(req->targets, d.bad));
    return;
  }
  std::vector<size_t> first, second;
  split_request(req->targets, &first, &second);
  agent_requeue(r, req->agent, std::move(second));
  agent_requeue(r, req->agent, std::move(first));
}

void answer_received(AsyncRound* r, RoundRequest* req, const netsnmp_pdu* pdu) {
  if (pdu == nullptr) {
    for (size_t i : req->targets) target_unsuccessful(r, i, STAT_ERROR);
    return;
  }
  if (pdu->errstat != SNMP_ERR_NOERROR) {
    answer_with_error(r, req, pdu);
    return;
  }
  // The targets' records are written by the evaluation: fetch them all at once.
  for (size_t i : req->targets) __builtin_prefetch(&target_of(r, i)->last_value, 1);
  // Each target takes only the varbind that carries its own OID.
  const AsyncTable& table = *r->table;
  r->asked.clear();
  for (size_t i : req->targets) {
    const TableTarget& t = table.targets[i];
    r->asked.push_back(OidSpan{&table.names[t.name_at], t.name_len});
  }
  ResetAsk ask;
  async_reset_ask(r, *req, &ask);
  reset_ask_spans(ask, &r->asked);
  r->answered.clear();
  r->vars.clear();
  for (const netsnmp_variable_list* var = pdu->variables; var != nullptr;
       var = var->next_variable) {
    r->answered.push_back(OidSpan{var->name, var->name_length});
    r->vars.push_back(var);
  }
  match_answer(r->asked, r->answered, &r->matches);
  async_reset_note(r, *req, ask);
  for (size_t k = 0; k < req->targets.size(); ++k) {
    const size_t i = req->targets[k];
    const AnswerMatch& m = r->matches[k];
    if (m.kind == MatchKind::kOwn) {
      target_evaluate(r, i, r->vars[m.varbind]);
    } else if (m.kind == MatchKind::kOther) {
      target_other_oid(r, i, r->answered[m.varbind]);
    } else {
      target_missing(r, i);
    }
  }
}

// The agent answered with an SNMPv3 report (wrong key, unknown user): one
// line per agent and round, its targets of this round SNMP errors, its
// session opened anew next round (the engine ID is discovered again).
void agent_refused(AsyncRound* r, RoundRequest* req, const std::string& why) {
  const TableAgent& kept = r->table->agents[req->agent];
  if (refusal_first(&refusals, kept.peer + " " + kept.community, poll_stats.round)) {
    printf(kRefusalFormat, kept.peer.c_str(), kept.community, why.c_str());
  }
  for (size_t i : req->targets) target_refused(r, i);
  RoundAgent& agent = r->agents[req->agent];
  agent.failed = 1;
  agent_fail_pending(r, &agent, target_refused);
}

// The library's callback for every request of the round.
int async_engine_answer(int op, netsnmp_session* session, int, netsnmp_pdu* pdu, void* magic) {
  // The library sent the request again (its retries): the request is still in
  // flight, and its answer or its time-out is still to come.
  if (op == NETSNMP_CALLBACK_OP_RESEND) return 1;
  RoundRequest* req = static_cast<RoundRequest*>(magic);
  if (req->answered) return 1;
  req->answered = 1;
  AsyncRound* r = req->round;
  RoundAgent& agent = r->agents[req->agent];
  async_reset_answered(r, *req, op);
  agent.load.in_flight--;
  r->in_flight--;
  if (std::string why; snmp_answer_refused(op, session, pdu, &why)) {
    agent_refused(r, req, why);
  } else if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
    note_agent_answer(&agent.load);
    agent_resize(r, req, pdu != nullptr ? answer_event(pdu->errstat) : SizingEvent::kError);
    answer_received(r, req, pdu);
  } else if (op == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    for (size_t i : req->targets) target_unanswered(r, i);
    note_agent_timeout(&agent.load);
    agent_resize(r, req, SizingEvent::kTimeout);
    agent.failed = 1;  // opened again next round: a host name is looked up anew
  } else {
    for (size_t i : req->targets) target_unsuccessful(r, i, STAT_ERROR);
    agent_resize(r, req, SizingEvent::kError);
    agent.failed = 1;
  }
  agent_wake(r, req->agent);
  return 1;
}

// Sends the agent's next request, opening its session first when needed.
void agent_send(AsyncRound* r, size_t a) {
  RoundAgent& agent = r->agents[a];
  TableAgent& kept = r->table->agents[a];
  if (!kept.session &&
      snmp_session_open(kept.peer.c_str(), kept.community, config.SNMP_Ver, &kept.session) != 0) {
    agent_fail_pending(r, &agent, target_bad_descriptor);
    return;
  }
  if (!agent.listed) {
    agent.listed = 1;
    r->open.push_back(a);
  }
  agent_cut(r, a);
  RoundRequest* req = agent.pending.front();
  agent.pending.pop_front();
  agent.load.pending--;
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
  const AsyncTable& table = *r->table;
  for (size_t i : req->targets) {
    const TableTarget& t = table.targets[i];
    snmp_add_null_var(pdu.get(), &table.names[t.name_at], t.name_len);
  }
  async_reset_claim(r, req);
  ResetAsk ask;
  async_reset_ask(r, *req, &ask);
  reset_ask_add(pdu.get(), ask);
  // On success the library owns the PDU; on failure it stays ours.
  if (snmp_calls.async_send(kept.session.get(), pdu.get(), async_engine_answer, req) == 0) {
    for (size_t i : req->targets) target_unsuccessful(r, i, STAT_ERROR);
    agent.failed = 1;
    if (req->uptime) agent.uptime_asked = 0;
    return;
  }
  pdu.release();
  req->sent_us = monotonic_us();
  if (req->uptime) agent.uptime_wait = 1;
  agent.load.in_flight++;
  r->in_flight++;
}

}  // namespace

void agent_wake(AsyncRound* r, size_t a) {
  RoundAgent& agent = r->agents[a];
  if (agent.queued || agent.finished) return;
  agent.queued = 1;
  r->ready.push_back(a);
}

void async_send_ready(AsyncRound* r) {
  const int adaptive = config.Async_Sizing == kSizingAdaptive;
  const size_t in_all = config.Async_Inflight;
  while (!r->ready.empty()) {
    const size_t a = r->ready.front();
    RoundAgent& agent = r->agents[a];
    const size_t per_agent =
        adaptive ? r->table->agents[a].sizing.window : size_t{config.Async_AgentInflight};
    // Reset_Check: the agent's requests wait for the answer that carries its sysUpTime.0.
    const size_t limit = agent.uptime_wait ? 1 : per_agent;
    const AgentStep step = next_agent_step(agent.load, r->in_flight, limit, in_all);
    if (step == AgentStep::kWaitForAll) break;  // the agent keeps its turn
    r->ready.pop_front();
    agent.queued = 0;
    if (step == AgentStep::kWait) continue;  // woken by its next answer
    if (step == AgentStep::kDone) {
      agent_finish(r, a);
      continue;
    }
    if (step == AgentStep::kSend) {
      agent_send(r, a);
    } else {
      agent_fail_pending(r, &agent, target_unanswered);
    }
    agent_wake(r, a);
  }
}

void async_judge_unanswered(AsyncRound* r) {
  std::map<size_t, std::string> verdicts;  // by agent: the refusal, or "" for a time-out
  for (size_t i : r->unanswered) {
    const size_t a = r->table->targets[i].agent;
    auto [it, added] = verdicts.try_emplace(a);
    const TableAgent& kept = r->table->agents[a];
    if (added && snmp_silence_refused(kept.peer.c_str(), kept.community, &it->second) &&
        refusal_first(&refusals, kept.peer + " " + kept.community, poll_stats.round)) {
      printf(kRefusalFormat, kept.peer.c_str(), kept.community, it->second.c_str());
    }
    if (it->second.empty()) {
      target_no_response(r, i);
    } else {
      target_refused(r, i);
    }
  }
  r->unanswered.clear();
}
