// Asynchronous poll engine: the round's targets and agents, the send loop under
// the in-flight limits, the answers (split, retried, evaluated) and the hand-over of rows.
//
// Design: one thread (the scheduler's) runs the whole round. What depends only
// on the table (the targets with their parsed OIDs, the agents and their
// requests) is kept in AsyncTable across rounds and built again when the
// table's generation or the settings it was built under change (a reload); each
// round takes only the targets' snapshots from it, in the order of the table.
// Every agent gets one session, opened when its first request is sent; at the
// end of the agent's round it is kept for the next round (tables of at most
// kKeptSessions agents, and only while no request on it timed out or failed)
// or closed. The library calls
// async_engine_answer from inside snmp_sess_read2 / snmp_sess_timeout; the
// answer only evaluates, prints and queues follow-up requests: every send
// happens in async_send_ready, outside the library's loops, except the
// library's own retries (snmp_sess_timeout sends them and tells the callback,
// which waits on for the answer or the time-out after the last). Rows go to the
// row writer (row_writer.h) as they come.
#include "poller/async_engine.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>
#include <sys/time.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/diag.h"
#include "common/host_field.h"
#include "poller/answer_match.h"
#include "poller/async_plan.h"
#include "poller/evaluate_sample.h"
#include "poller/lost_answer.h"
#include "poller/mutex_lock.h"
#include "poller/poll_stats.h"
#include "poller/poller_state.h"
#include "poller/row_writer.h"
#include "poller/snmp_session.h"
#include "poller/target_hash.h"
#include "poller/v3_refusal.h"
#include "poller/work_queue.h"

namespace {

constexpr size_t kMaxSubIds = 128;
constexpr size_t kValueTextSize = 512;
constexpr int kEngineIndex = 0;         // "Thread [%d]" of the evaluation messages
constexpr time_t kIdleWaitSeconds = 1;  // longest wait when no request has a timeout
constexpr size_t kPrefetchAhead = 8;    // targets whose snapshot is fetched ahead of use

// Most agents whose sessions are kept from one round to the next: a larger
// table opens and closes them round by round, so that the descriptors held
// between rounds stay few.
constexpr size_t kKeptSessions = 512;

struct AsyncRound;

// A target of the table with its parsed OID (a slice of AsyncTable::names).
struct TableTarget {
  Target* target = nullptr;
  size_t name_at = 0;
  size_t name_len = 0;  // 0: the OID does not parse
  size_t agent = 0;
};

// An agent of the table with its requests (slots: positions in AsyncTable::targets).
struct TableAgent {
  std::string peer;  // "host:port", as the messages name it
  const char* community = "";
  std::vector<std::vector<size_t>> requests;
  SnmpSessionPtr session;  // open while kept between rounds
};

// What the engine keeps while the table stays the same. The targets lie in
// the order of the requests (agent by agent, request by request, then those
// whose OID does not parse), so that sending and evaluating a request read
// them in turn; `order` and `walk` give the order of the table.
struct AsyncTable {
  int built = 0;
  uint64_t generation = 0;  // TargetHash::generation it was built for
  int port = 0;             // and the settings it was built under
  int version = 0;
  size_t max_oids = 0;
  std::vector<TableTarget> targets;  // by slot
  std::vector<oid> names;            // by slot too
  std::vector<size_t> order;         // the slot of each target, in the order of the table
  std::vector<Target*> walk;         // the targets in the order of the table
  std::vector<size_t> bad;           // slots whose OID does not parse, in the order of the table
  std::vector<TableAgent> agents;
};

// Lives as long as the process (like the target table), so that no session is
// closed under a round when the process exits from another thread.
AsyncTable& async_table = *new AsyncTable();

// A target's snapshot for this round, by slot (as AsyncTable::targets).
struct RoundTarget {
  uint64_t last_value = 0;
  int64_t oor = 0;
  uint16_t bits = 0;
  uint8_t was_new = 0;        // state was TARGET_NEW
  uint8_t first_reading = 0;  // no reading recorded yet (target_first_reading)
  uint8_t waits = 0;          // an earlier row is not yet confirmed: this reading waits too
};

// One request: slots of its targets.
struct RoundRequest {
  AsyncRound* round = nullptr;
  size_t agent = 0;
  std::vector<size_t> targets;
  int answered = 0;
};

struct RoundAgent {
  std::deque<RoundRequest*> pending;
  AgentLoad load;
  int queued = 0;  // 1 while in AsyncRound::ready
  int finished = 0;
  int failed = 0;  // a send failed, or an answer failed or timed out: the session is not kept
  int listed = 0;  // 1 once in AsyncRound::open
};

struct AsyncRound {
  AsyncTable* table = nullptr;
  std::vector<RoundTarget> targets;
  std::vector<RoundAgent> agents;
  std::deque<RoundRequest> requests;  // owns every request; addresses stay put
  std::deque<size_t> ready;           // agents that may have a step to take
  std::vector<size_t> open;           // agents that sent this round (some may have finished)
  size_t in_flight = 0;
  size_t agents_left = 0;
  std::vector<PendingRow> rows;  // not yet handed to the writer
  PollCounts counts;
  // The answer being matched (answer_received), kept to save allocations.
  std::vector<OidSpan> asked, answered;
  std::vector<const netsnmp_variable_list*> vars;
  std::vector<AnswerMatch> matches;
};

uint32_t level() { return config.verbosity.load(std::memory_order_relaxed); }

// ---- the outcome of one target ----

Target* target_of(const AsyncRound* r, size_t i) { return r->table->targets[i].target; }

const char* peer_of(const AsyncRound* r, size_t i) {
  return r->table->agents[r->table->targets[i].agent].peer.c_str();
}

void target_done(AsyncRound* r, size_t i) {
  if (r->targets[i].was_new) target_of(r, i)->state = TARGET_ACTIVE;
}

void target_no_response(AsyncRound* r, size_t i) {
  printf("*** SNMP No response: (%s@%s).\n", peer_of(r, i), target_of(r, i)->oid);
  r->counts.no_resp++;
  target_done(r, i);
}

void target_error(AsyncRound* r, size_t i, long errstat) {
  printf("*** SNMP Error: (%s@%s) %s\n", peer_of(r, i), target_of(r, i)->oid,
         snmp_errstring(static_cast<int>(errstat)));
  r->counts.snmp_errs++;
  target_done(r, i);
}

void target_unsuccessful(AsyncRound* r, size_t i, int status) {
  printf("*** SNMP Error: (%s@%s) Unsuccessuful (%d).\n", peer_of(r, i), target_of(r, i)->oid,
         status);
  r->counts.snmp_errs++;
  target_done(r, i);
}

// The answer names another OID in the target's stead: nothing is stored.
void target_other_oid(AsyncRound* r, size_t i, OidSpan answered) {
  printf(kAnswerOtherOidFormat, peer_of(r, i), target_of(r, i)->oid,
         format_oid(answered).c_str());
  r->counts.snmp_errs++;
  target_done(r, i);
}

// The answer leaves the target's OID out: nothing is stored.
void target_missing(AsyncRound* r, size_t i) {
  printf(kAnswerMissingFormat, peer_of(r, i), target_of(r, i)->oid);
  r->counts.snmp_errs++;
  target_done(r, i);
}

// A target of an agent that refused the profile's credentials: counted, the
// agent's one line is written by agent_refused.
void target_refused(AsyncRound* r, size_t i) {
  r->counts.snmp_errs++;
  target_done(r, i);
}

void target_bad_descriptor(AsyncRound* r, size_t i) {
  printf("*** SNMP Error: (%s) Bad descriptor.\n", peer_of(r, i));
  r->counts.snmp_errs++;
  target_done(r, i);
}

// A variable of a response without error status: the evaluation as the
// workers do it; the row goes to the writer, which moves last_value on.
void target_evaluate(AsyncRound* r, size_t i, const netsnmp_variable_list* var) {
  const RoundTarget& t = r->targets[i];
  if (t.waits) {  // no difference against a last_value that may be stale
    r->counts.polls++;
    target_done(r, i);
    return;
  }
  const TableTarget& tt = r->table->targets[i];
  const uint32_t verbosity = level();
  char value_text[kValueTextSize];
  value_text[0] = '\0';
  // Only the level-3 result line shows the value's text.
  if (verbosity >= 3) {
    snprint_value(value_text, sizeof value_text, &r->table->names[tt.name_at], tt.name_len, var);
  }
  SampleInput in;
  in.value = snmp_value_of(var);
  in.value_text = value_text;
  in.index = kEngineIndex;
  in.peer = peer_of(r, i);
  in.oid = tt.target->oid;
  in.bits = t.bits;
  in.last_value = t.last_value;
  in.was_new = t.first_reading;
  in.oor = t.oor;
  in.verbosity = verbosity;
  in.zero_delta_inserts = config.zero_delta_inserts;
  in.db_inserts_disabled = config.db_inserts_disabled;
  const SampleResult res = evaluate_sample(in, stdout);
  const PollCounts counts = sample_counts(res);
  r->counts.polls += counts.polls;
  r->counts.wraps += counts.wraps;
  r->counts.out_of_range += counts.out_of_range;
  r->counts.snmp_errs += counts.snmp_errs;
  if (res.insert_row) {
    r->rows.push_back(PendingRow{tt.target, res.insert_val, res.reading, res.store_reading});
  } else if (res.store_reading) {
    target_record_reading(tt.target, res.reading);
  }
  target_done(r, i);
}

// ---- agents and requests ----

void agent_wake(AsyncRound* r, size_t a) {
  RoundAgent& agent = r->agents[a];
  if (agent.queued || agent.finished) return;
  agent.queued = 1;
  r->ready.push_back(a);
}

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
  agent->pending.clear();
  agent->load.pending = 0;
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

// The agent answered with an SNMPv3 report (wrong key, unknown user): one
// line per agent and round, its targets of this round SNMP errors, its
// session opened anew next round (the engine ID is discovered again).
void agent_refused(AsyncRound* r, RoundRequest* req, const std::string& why) {
  static RefusalLog refusals;  // the engine's one thread
  const TableAgent& kept = r->table->agents[req->agent];
  if (refusal_first(&refusals, kept.peer + " " + kept.community, poll_stats.round)) {
    printf(kRefusalFormat, kept.peer.c_str(), kept.community, why.c_str());
  }
  for (size_t i : req->targets) target_refused(r, i);
  RoundAgent& agent = r->agents[req->agent];
  agent.failed = 1;
  agent_fail_pending(r, &agent, target_refused);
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
  r->answered.clear();
  r->vars.clear();
  for (const netsnmp_variable_list* var = pdu->variables; var != nullptr;
       var = var->next_variable) {
    r->answered.push_back(OidSpan{var->name, var->name_length});
    r->vars.push_back(var);
  }
  match_answer(r->asked, r->answered, &r->matches);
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
  agent.load.in_flight--;
  r->in_flight--;
  if (std::string why; snmp_answer_refused(op, session, pdu, &why)) {
    agent_refused(r, req, why);
  } else if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
    answer_received(r, req, pdu);
  } else if (op == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    for (size_t i : req->targets) target_no_response(r, i);
    note_agent_timeout(&agent.load);
    agent.failed = 1;  // opened again next round: a host name is looked up anew
  } else {
    for (size_t i : req->targets) target_unsuccessful(r, i, STAT_ERROR);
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
  RoundRequest* req = agent.pending.front();
  agent.pending.pop_front();
  agent.load.pending--;
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
  const AsyncTable& table = *r->table;
  for (size_t i : req->targets) {
    const TableTarget& t = table.targets[i];
    snmp_add_null_var(pdu.get(), &table.names[t.name_at], t.name_len);
  }
  // On success the library owns the PDU; on failure it stays ours.
  if (snmp_sess_async_send(kept.session.get(), pdu.get(), async_engine_answer, req) == 0) {
    for (size_t i : req->targets) target_unsuccessful(r, i, STAT_ERROR);
    agent.failed = 1;
    return;
  }
  pdu.release();
  agent.load.in_flight++;
  r->in_flight++;
}

// Takes the steps of the ready agents in turn (one request each per turn)
// until every one waits or the limit in all is reached.
void async_send_ready(AsyncRound* r) {
  const size_t per_agent = config.Async_AgentInflight;
  const size_t in_all = config.Async_Inflight;
  while (!r->ready.empty()) {
    const size_t a = r->ready.front();
    RoundAgent& agent = r->agents[a];
    const AgentStep step = next_agent_step(agent.load, r->in_flight, per_agent, in_all);
    if (step == AgentStep::kWait && agent.load.pending > 0 && agent.load.in_flight < per_agent) {
      break;  // the limit in all: the agent keeps its turn
    }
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
      agent_fail_pending(r, &agent, target_no_response);
    }
    agent_wake(r, a);
  }
}

// Owner of a large descriptor set.
class LargeFdSet {
 public:
  LargeFdSet() { netsnmp_large_fd_set_init(&set_, FD_SETSIZE); }
  ~LargeFdSet() { netsnmp_large_fd_set_cleanup(&set_); }
  LargeFdSet(const LargeFdSet&) = delete;
  LargeFdSet& operator=(const LargeFdSet&) = delete;
  netsnmp_large_fd_set* get() { return &set_; }

 private:
  netsnmp_large_fd_set set_;
};

// Waits for answers or the next timeout, and lets the library take them. Only
// the agents of this round that have not finished are asked.
void async_wait(AsyncRound* r, LargeFdSet* fds) {
  size_t kept = 0;
  for (size_t a : r->open) {
    if (!r->agents[a].finished && r->table->agents[a].session) r->open[kept++] = a;
  }
  r->open.resize(kept);
  NETSNMP_LARGE_FD_ZERO(fds->get());
  int numfds = 0;
  timeval wait{kIdleWaitSeconds, 0};
  for (size_t a : r->open) {
    int block = 1;
    timeval t{0, 0};
    snmp_sess_select_info2(r->table->agents[a].session.get(), &numfds, fds->get(), &t, &block);
    if (!block && timercmp(&t, &wait, <)) wait = t;
  }
  const int ready = netsnmp_large_fd_set_select(numfds, fds->get(), nullptr, nullptr, &wait);
  for (size_t a : r->open) {
    void* session = r->table->agents[a].session.get();
    if (ready > 0) snmp_sess_read2(session, fds->get());
    snmp_sess_timeout(session);
  }
}

// ---- the table and the round ----

// The target table as read once for a new AsyncTable, in the order of the table.
struct TableWalk {
  std::vector<AgentKey> keys;   // of the targets whose OID parses
  std::vector<size_t> parsed;   // their positions in AsyncTable::walk
  std::vector<oid> names;       // their OIDs, one after the other
  std::vector<size_t> name_at;  // where each begins in names, and the end
  std::vector<size_t> bad;      // positions in AsyncTable::walk of the others
};

void table_walk(AsyncTable* table, TableWalk* w) {
  reset_cursor(&target_hash);
  for (Target* t = next_target(&target_hash); t != nullptr; t = next_target(&target_hash)) {
    oid name[kMaxSubIds];
    size_t len = kMaxSubIds;
    if (read_objid(t->oid, name, &len) != 0) {
      w->parsed.push_back(table->walk.size());
      w->name_at.push_back(w->names.size());
      w->names.insert(w->names.end(), name, name + len);
      w->keys.push_back(AgentKey{t->host, t->community, config.SNMP_Port, config.SNMP_Ver});
    } else {
      w->bad.push_back(table->walk.size());
    }
    table->walk.push_back(t);
  }
  w->name_at.push_back(w->names.size());
}

// Gives the target at position `at` of the walk the next slot.
size_t table_place(AsyncTable* table, size_t at, TableTarget tt) {
  const size_t slot = table->targets.size();
  table->order[at] = slot;
  table->targets.push_back(tt);
  return slot;
}

// Builds the table's targets and agents from the target table. Call with the
// WorkQueue mutex held.
void table_build(AsyncTable* table) {
  *table = AsyncTable();  // closes the sessions kept for the old table
  TableWalk w;
  table_walk(table, &w);
  table->order.resize(table->walk.size());
  table->targets.reserve(table->walk.size());
  table->names.reserve(w.names.size());
  const std::vector<AgentPlan> plan = plan_requests(w.keys, config.Async_OIDs);
  table->agents.resize(plan.size());
  for (size_t a = 0; a < plan.size(); ++a) {
    TableAgent& agent = table->agents[a];
    const Target* first = table->walk[w.parsed[plan[a].first]];
    agent.peer = snmp_peer_name(first->host, config.SNMP_Port);
    agent.community = first->community;
    for (const std::vector<size_t>& request : plan[a].requests) {
      std::vector<size_t> slots;
      for (size_t k : request) {
        const size_t at = w.parsed[k];
        const size_t len = w.name_at[k + 1] - w.name_at[k];
        const TableTarget tt{table->walk[at], table->names.size(), len, a};
        const oid* from = w.names.data() + w.name_at[k];
        table->names.insert(table->names.end(), from, from + len);
        slots.push_back(table_place(table, at, tt));
      }
      agent.requests.push_back(std::move(slots));
    }
  }
  for (size_t at : w.bad)
    table->bad.push_back(table_place(table, at, TableTarget{table->walk[at]}));
  table->generation = target_hash.generation;
  table->port = config.SNMP_Port;
  table->version = config.SNMP_Ver;
  table->max_oids = config.Async_OIDs;
  table->built = 1;
}

// 1 when `table` no longer matches the target table or the settings.
int table_stale(const AsyncTable& table) {
  return !table.built || table.generation != target_hash.generation ||
         table.port != config.SNMP_Port || table.version != config.SNMP_Ver ||
         table.max_oids != config.Async_OIDs;
}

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
          settle_waiting(&db_session, &unconfirmed_rows, t, rt.was_new, &rt.last_value);
      if (got == Waiting::kStored) rt.first_reading = 0;
      rt.waits = got == Waiting::kUnknown;
    }
  }
  for (size_t i : table.bad) {
    const Target* t = table.targets[i].target;
    printf("*** SNMP Error: (%s@%s) Unknown object identifier, not sent.\n",
           snmp_peer_name(t->host, config.SNMP_Port).c_str(), t->oid);
    r->counts.snmp_errs++;
    target_done(r, i);
  }
}

// The round's agents and their requests, from the table.
void async_plan(AsyncRound* r) {
  r->table = &async_table;
  async_collect(r);
  const AsyncTable& table = *r->table;
  r->agents.resize(table.agents.size());
  for (size_t a = 0; a < table.agents.size(); ++a) {
    RoundAgent& agent = r->agents[a];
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
  poll_stats_add(&poll_stats, round.counts);
  row_writer_drain();
  console(2, "Queue processed. Broadcasting thread done condition.\n");
}
