// Reset check of the asynchronous engine: the check's OIDs of a request, the wait
// for the agent's uptime, and the judgement of a target.
#include "poller/async_reset.h"

#include "common/config.h"
#include "poller/agent_clock.h"
#include "poller/poll_stats.h"
#include "poller/reset_check.h"
#include "poller/target_hash.h"

namespace {

// Recording and judging both build their key here, so a target is judged by the clock its own
// agent's answers filled.
std::string async_clock_agent(const AsyncRound* r, size_t a) {
  const TableAgent& agent = r->table->agents[a];
  return agent_clock_key(agent.peer.c_str(), agent.community);
}

uint32_t async_ifindex(const AsyncRound* r, size_t i) {
  const TableTarget& t = r->table->targets[i];
  return counter_column_ifindex(&r->table->names[t.name_at], t.name_len);
}

}  // namespace

void async_reset_claim(AsyncRound* r, RoundRequest* req) {
  RoundAgent& agent = r->agents[req->agent];
  // uptime_asked keeps a second request from carrying the OID; async_reset_answered and
  // async_reset_error clear it when the carrier brought no value, which lets a later request claim
  // it.
  if (!config.Reset_Check || req->bare || agent.uptime_asked) return;
  req->uptime = 1;
  agent.uptime_asked = 1;
}

void async_reset_ask(const AsyncRound* r, const RoundRequest& req, ResetAsk* ask) {
  if (!config.Reset_Check || req.bare) return;
  // Set by async_reset_claim, which therefore has to run before this for the same request.
  ask->uptime = req.uptime;
  if (!reset_ask_discontinuity()) return;
  for (size_t i : req.targets) {
    // Targets with zero bits are passed over, as async_reset_cause never judges them.
    if (r->targets[i].bits != 0) reset_ask_interface(ask, async_ifindex(r, i));
  }
}

void async_reset_answered(AsyncRound* r, const RoundRequest& req, int op) {
  // Only the request that carried the uptime may end the wait; other answers leave it alone.
  if (!req.uptime) return;
  RoundAgent& agent = r->agents[req.agent];
  agent.uptime_wait = 0;
  if (op != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) agent.uptime_asked = 0;
}

int async_reset_error(AsyncRound* r, const RoundRequest& req, long errindex) {
  if (!config.Reset_Check || req.bare) return 0;
  ResetAsk ask;
  async_reset_ask(r, req, &ask);
  // The check's OIDs follow the targets', so with 10 targets index 11 names the first of them. The
  // size is cast to long so that a negative index is not compared as a huge unsigned number.
  if (reset_ask_any(ask) && errindex > static_cast<long>(req.targets.size())) return 1;
  // The error lies with the targets, so this answer yields no uptime, and the flag is reopened for
  // the requests that replace it.
  if (req.uptime) r->agents[req.agent].uptime_asked = 0;
  return 0;
}

void async_reset_note(const AsyncRound* r, const RoundRequest& req, const ResetAsk& ask) {
  if (!reset_ask_any(ask)) return;
  // Passing the target count lets the check's matches be found behind those of the targets: with
  // 10 targets they begin at position 10.
  reset_ask_note(ask, async_clock_agent(r, req.agent), poll_stats.round, r->matches,
                 req.targets.size(), r->vars);
}

int async_reset_cause(const AsyncRound* r, size_t i, const SnmpValue& value) {
  const RoundTarget& t = r->targets[i];
  // Without a counter width or an earlier reading there is nothing to compare with. These tests
  // and the next spare most targets the key building and clock lookup.
  if (!config.Reset_Check || t.bits == 0 || t.first_reading == kFirstReadingYes) return kResetNone;
  if (!counter_may_be_below(value, t.last_value)) return kResetNone;
  // A reading marked kFirstReadingSaved does get this far, and the clock check is told of it.
  return clock_reset_cause(async_clock_agent(r, r->table->targets[i].agent), async_ifindex(r, i),
                           poll_stats.round, t.first_reading == kFirstReadingSaved);
}
