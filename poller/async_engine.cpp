// Asynchronous poll engine: a round from the kept table (async_table.h) through the
// agents' sends and answers (async_agents.h) and the select loop (async_select.h)
// to the hand-over of rows; each target ends in an outcome (async_outcome.h).
//
// Design: one thread (the scheduler's) runs the whole round. What depends only
// on the table (the targets with their parsed OIDs, the agents and their
// requests) is kept in AsyncTable across rounds and built again when the
// table's generation or the settings it was built under change (a reload); each
// round takes only the targets' snapshots from it, in the order of the table.
// Every agent gets one session, opened when its first request is sent; at the
// end of the agent's round it is kept for the next round (tables of at most
// kKeptSessions agents, and only while no request on it timed out or failed)
// or closed. Under "Async_Sizing adaptive" an agent's requests are not taken
// from the table but cut from its slots as they are sent, at the OIDs per
// request of that moment, and its window is its own; both follow what became
// of each request (async_sizing.h) and are kept with the table from one round
// to the next. The library calls
// async_engine_answer from inside snmp_sess_read2 / snmp_sess_timeout; the
// answer only evaluates, prints and queues follow-up requests: every send
// happens in async_send_ready, outside the library's loops, except the
// library's own retries (snmp_sess_timeout sends them and tells the callback,
// which waits on for the answer or the time-out after the last). Rows go to the
// row writer (row_writer.h) as they come. Unanswered targets of SNMPv3 profiles
// with keys wait until the loop is over: telling an agent's silent refusal
// from a time-out takes blocking probes (async_judge_unanswered).
#include "poller/async_engine.h"

#include <cstdio>
#include <vector>

#include "common/config.h"
#include "common/diag.h"
#include "common/host_field.h"
#include "poller/async_agents.h"
#include "poller/async_outcome.h"
#include "poller/async_round.h"
#include "poller/async_select.h"
#include "poller/async_table.h"
#include "poller/lost_answer.h"
#include "poller/mutex_lock.h"
#include "poller/poll_outcome.h"
#include "poller/poll_stats.h"
#include "poller/poll_status.h"
#include "poller/poller_state.h"
#include "poller/row_writer.h"
#include "poller/target_hash.h"
#include "poller/work_queue.h"

namespace {

constexpr size_t kPrefetchAhead = 8;  // targets whose snapshot is fetched ahead of use

// Takes the table's targets with their snapshots, in the order of the table.
// A target whose OID does not parse is reported and done at once.
void async_collect(AsyncRound* r) {
  AsyncTable& table = *r->table;
  {
    MutexLock lock(&work_queue.mutex);
    if (table_stale(table)) table_build(&table);
    r->targets.resize(table.targets.size());
    for (size_t k = 0; k < table.walk.size(); ++k) {
      if (k + kPrefetchAhead < table.walk.size()) {
        const Target* ahead = table.walk[k + kPrefetchAhead];
        __builtin_prefetch(&ahead->bits);
        __builtin_prefetch(&ahead->last_value);
      }
      Target* t = table.walk[k];
      RoundTarget& rt = r->targets[table.order[k]];
      rt.last_value = t->last_value;
      rt.oor = t->oor;
      rt.bits = t->bits;
      rt.was_new = t->state == TARGET_NEW;
      rt.first_reading = static_cast<uint8_t>(target_first_reading(*t));
      // A row of this target whose answer was lost is settled first.
      const Waiting got =
          settle_waiting(db_session.get(), &unconfirmed_rows, t, rt.was_new, &rt.last_value);
      if (got == Waiting::kStored) rt.first_reading = 0;
      rt.waits = got == Waiting::kUnknown;
    }
  }
  for (size_t i : table.bad) {
    const Target* t = table.targets[i].target;
    outcome_unknown_oid(snmp_peer_name(t->host, config.SNMP_Port).c_str(), t->oid, &r->counts);
    table.targets[i].target->outcome = kOutcomeBadOid;
    target_done(r, i);
  }
}

// The round's agents and their requests, from the table.
void async_plan(AsyncRound* r) {
  r->table = async_kept_table();
  async_collect(r);
  const AsyncTable& table = *r->table;
  r->agents.resize(table.agents.size());
  for (size_t a = 0; a < table.agents.size(); ++a) {
    RoundAgent& agent = r->agents[a];
    if (config.Async_Sizing == kSizingAdaptive) {
      // Cut as they are sent, at the agent's size of the moment.
      agent.uncut_from = table.agents[a].slot_from;
      agent.uncut_to = table.agents[a].slot_to;
      agent.load.pending = agent.uncut_from < agent.uncut_to ? 1 : 0;
      agent_wake(r, a);
      continue;
    }
    for (const std::vector<size_t>& targets : table.agents[a].requests) {
      r->requests.push_back(RoundRequest{r, a, targets, 0});
      agent.pending.push_back(&r->requests.back());
    }
    agent.load.pending = agent.pending.size();
    agent_wake(r, a);
  }
  r->agents_left = r->agents.size();
}

}  // namespace

int async_engine_start() { return row_writer_start(); }

void async_engine_round() {
  AsyncRound round;
  async_plan(&round);
  LargeFdSet fds;
  for (;;) {
    async_send_ready(&round);
    row_writer_add(&round.rows);
    if (round.agents_left == 0) break;
    async_wait(&round, &fds);
  }
  async_judge_unanswered(&round);
  poll_stats_add(&poll_stats, round.counts);
  row_writer_drain();
  console(2, "Queue processed. Broadcasting thread done condition.\n");
}
