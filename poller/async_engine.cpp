// Asynchronous poll engine: the round's targets and agents, the send loop under
// the in-flight limits, the answers (split, retried, evaluated) and the hand-over of rows.
//
// Design: one thread (the scheduler's) runs the whole round. Every agent of the
// round gets one session, opened when its first request is sent and closed when
// it has nothing left. The library calls async_engine_answer from inside
// snmp_sess_read2 / snmp_sess_timeout; the answer only evaluates, prints and
// queues follow-up requests: every send happens in async_send_ready, outside the
// library's loops. Rows go to the row writer (row_writer.h) as they come.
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
#include "poller/async_plan.h"
#include "poller/evaluate_sample.h"
#include "poller/lost_answer.h"
#include "poller/mutex_lock.h"
#include "poller/poll_stats.h"
#include "poller/poller_state.h"
#include "poller/row_writer.h"
#include "poller/snmp_session.h"
#include "poller/target_hash.h"
#include "poller/work_queue.h"

namespace {

constexpr size_t kMaxSubIds = 128;
constexpr size_t kValueTextSize = 512;
constexpr int kEngineIndex = 0;        // "Thread [%d]" of the evaluation messages
constexpr time_t kIdleWaitSeconds = 1;  // longest wait when no request has a timeout

struct AsyncRound;

// A target of this round with its snapshot and parsed OID.
struct RoundTarget {
  Target* target = nullptr;
  uint64_t last_value = 0;
  int was_new = 0;        // state was TARGET_NEW
  int first_reading = 0;  // no reading recorded yet (target_first_reading)
  int waits = 0;          // an earlier row is not yet confirmed: this reading waits too
  std::vector<oid> name;
  size_t agent = 0;
};

// One request: positions in AsyncRound::targets.
struct RoundRequest {
  AsyncRound* round = nullptr;
  size_t agent = 0;
  std::vector<size_t> targets;
  int answered = 0;
};

struct RoundAgent {
  std::string peer;  // "host:port", as the messages name it
  const char* community = "";
  SnmpSessionPtr session;
  std::deque<RoundRequest*> pending;
  AgentLoad load;
  int queued = 0;    // 1 while in AsyncRound::ready
  int finished = 0;
};

struct AsyncRound {
  std::vector<RoundTarget> targets;
  std::vector<RoundAgent> agents;
  std::deque<RoundRequest> requests;  // owns every request; addresses stay put
  std::deque<size_t> ready;           // agents that may have a step to take
  std::vector<size_t> open;           // agents with a session (some may have closed)
  size_t in_flight = 0;
  size_t agents_left = 0;
  std::vector<PendingRow> rows;       // not yet handed to the writer
  PollCounts counts;
};

uint32_t level() { return config.verbosity.load(std::memory_order_relaxed); }

// ---- the outcome of one target ----

void target_done(RoundTarget* t) {
  if (t->was_new) t->target->state = TARGET_ACTIVE;
}

void target_no_response(AsyncRound* r, size_t i) {
  RoundTarget& t = r->targets[i];
  printf("*** SNMP No response: (%s@%s).\n", r->agents[t.agent].peer.c_str(), t.target->oid);
  r->counts.no_resp++;
  target_done(&t);
}

void target_error(AsyncRound* r, size_t i, long errstat) {
  RoundTarget& t = r->targets[i];
  printf("*** SNMP Error: (%s@%s) %s\n", r->agents[t.agent].peer.c_str(), t.target->oid,
         snmp_errstring(static_cast<int>(errstat)));
  r->counts.snmp_errs++;
  target_done(&t);
}

void target_unsuccessful(AsyncRound* r, size_t i, int status) {
  RoundTarget& t = r->targets[i];
  printf("*** SNMP Error: (%s@%s) Unsuccessuful (%d).\n", r->agents[t.agent].peer.c_str(),
         t.target->oid, status);
  r->counts.snmp_errs++;
  target_done(&t);
}

void target_bad_descriptor(AsyncRound* r, size_t i) {
  RoundTarget& t = r->targets[i];
  printf("*** SNMP Error: (%s) Bad descriptor.\n", r->agents[t.agent].peer.c_str());
  r->counts.snmp_errs++;
  target_done(&t);
}

// A variable of a response without error status: the evaluation as the
// workers do it; the row goes to the writer, which moves last_value on.
void target_evaluate(AsyncRound* r, size_t i, const netsnmp_variable_list* var) {
  RoundTarget& t = r->targets[i];
  if (t.waits) {  // no difference against a last_value that may be stale
    r->counts.polls++;
    target_done(&t);
    return;
  }
  const uint32_t verbosity = level();
  char value_text[kValueTextSize] = {};
  // Only the level-3 result line shows the value's text.
  if (verbosity >= 3) snprint_value(value_text, sizeof value_text, t.name.data(), t.name.size(), var);
  SampleInput in;
  in.value = snmp_value_of(var);
  in.value_text = value_text;
  in.index = kEngineIndex;
  in.peer = r->agents[t.agent].peer.c_str();
  in.oid = t.target->oid;
  in.bits = t.target->bits;
  in.last_value = t.last_value;
  in.was_new = t.first_reading;
  in.oor = t.target->oor;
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
    r->rows.push_back(PendingRow{t.target, res.insert_val, res.reading, res.store_reading});
  } else if (res.store_reading) {
    target_record_reading(t.target, res.reading);
  }
  target_done(&t);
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

void agent_finish(AsyncRound* r, RoundAgent* agent) {
  agent->finished = 1;
  agent->session.reset();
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
          r->agents[req->agent].peer.c_str(),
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
  const netsnmp_variable_list* var = pdu->variables;
  for (size_t i : req->targets) {
    if (var == nullptr) {
      target_unsuccessful(r, i, STAT_ERROR);
      continue;
    }
    target_evaluate(r, i, var);
    var = var->next_variable;
  }
}

// The library's callback for every request of the round.
int async_engine_answer(int op, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  RoundRequest* req = static_cast<RoundRequest*>(magic);
  if (req->answered) return 1;
  req->answered = 1;
  AsyncRound* r = req->round;
  RoundAgent& agent = r->agents[req->agent];
  agent.load.in_flight--;
  r->in_flight--;
  if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
    answer_received(r, req, pdu);
  } else if (op == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    for (size_t i : req->targets) target_no_response(r, i);
    note_agent_timeout(&agent.load);
  } else {
    for (size_t i : req->targets) target_unsuccessful(r, i, STAT_ERROR);
  }
  agent_wake(r, req->agent);
  return 1;
}

// Sends the agent's next request, opening its session first when needed.
void agent_send(AsyncRound* r, size_t a) {
  RoundAgent& agent = r->agents[a];
  if (!agent.session) {
    if (snmp_session_open(agent.peer.c_str(), agent.community, config.SNMP_Ver, &agent.session) !=
        0) {
      agent_fail_pending(r, &agent, target_bad_descriptor);
      return;
    }
    r->open.push_back(a);
  }
  RoundRequest* req = agent.pending.front();
  agent.pending.pop_front();
  agent.load.pending--;
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
  for (size_t i : req->targets) {
    const RoundTarget& t = r->targets[i];
    snmp_add_null_var(pdu.get(), t.name.data(), t.name.size());
  }
  // On success the library owns the PDU; on failure it stays ours.
  if (snmp_sess_async_send(agent.session.get(), pdu.get(), async_engine_answer, req) == 0) {
    for (size_t i : req->targets) target_unsuccessful(r, i, STAT_ERROR);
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
      agent_finish(r, &agent);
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

// Waits for answers or the next timeout, and lets the library take them.
void async_wait(AsyncRound* r, LargeFdSet* fds) {
  size_t kept = 0;
  for (size_t a : r->open) {
    if (r->agents[a].session) r->open[kept++] = a;
  }
  r->open.resize(kept);
  NETSNMP_LARGE_FD_ZERO(fds->get());
  int numfds = 0;
  timeval wait{kIdleWaitSeconds, 0};
  for (size_t a : r->open) {
    int block = 1;
    timeval t{0, 0};
    snmp_sess_select_info2(r->agents[a].session.get(), &numfds, fds->get(), &t, &block);
    if (!block && timercmp(&t, &wait, <)) wait = t;
  }
  const int ready = netsnmp_large_fd_set_select(numfds, fds->get(), nullptr, nullptr, &wait);
  for (size_t a : r->open) {
    void* session = r->agents[a].session.get();
    if (ready > 0) snmp_sess_read2(session, fds->get());
    snmp_sess_timeout(session);
  }
}

// ---- the round ----

// Takes the table's targets with their snapshots, in the order of the table.
// A target whose OID does not parse is reported and done at once.
void async_collect(AsyncRound* r, std::vector<AgentKey>* keys) {
  std::vector<size_t> bad;
  {
    MutexLock lock(&work_queue.mutex);
    reset_cursor(&target_hash);
    for (Target* t = next_target(&target_hash); t != nullptr; t = next_target(&target_hash)) {
      RoundTarget rt;
      rt.target = t;
      rt.last_value = t->last_value;
      rt.was_new = t->state == TARGET_NEW;
      rt.first_reading = target_first_reading(*t);
      // A row of this target whose answer was lost is settled first.
      const Waiting got =
          settle_waiting(&db_session, &unconfirmed_rows, t, rt.was_new, &rt.last_value);
      if (got == Waiting::kStored) rt.first_reading = 0;
      rt.waits = got == Waiting::kUnknown;
      oid name[kMaxSubIds];
      size_t len = kMaxSubIds;
      if (read_objid(t->oid, name, &len) != 0) {
        rt.name.assign(name, name + len);
      } else {
        bad.push_back(r->targets.size());
      }
      r->targets.push_back(std::move(rt));
    }
  }
  size_t next_bad = 0;
  for (size_t i = 0; i < r->targets.size(); ++i) {
    if (next_bad < bad.size() && bad[next_bad] == i) {
      ++next_bad;
      continue;
    }
    const Target* t = r->targets[i].target;
    keys->push_back(AgentKey{t->host, t->community, config.SNMP_Port, config.SNMP_Ver});
  }
  for (size_t i : bad) {
    RoundTarget& t = r->targets[i];
    printf("*** SNMP Error: (%s@%s) Unknown object identifier, not sent.\n",
           snmp_peer_name(t.target->host, config.SNMP_Port).c_str(), t.target->oid);
    r->counts.snmp_errs++;
    target_done(&t);
  }
}

// Builds the agents and their requests from the plan.
void async_plan(AsyncRound* r) {
  std::vector<AgentKey> keys;
  async_collect(r, &keys);
  // Positions among the parsed targets, back to positions in r->targets.
  std::vector<size_t> parsed;
  for (size_t i = 0; i < r->targets.size(); ++i) {
    if (!r->targets[i].name.empty()) parsed.push_back(i);
  }
  const std::vector<AgentPlan> plan = plan_requests(keys, config.Async_OIDs);
  r->agents.resize(plan.size());
  for (size_t a = 0; a < plan.size(); ++a) {
    RoundAgent& agent = r->agents[a];
    const Target* first = r->targets[parsed[plan[a].first]].target;
    agent.peer = snmp_peer_name(first->host, config.SNMP_Port);
    agent.community = first->community;
    for (const std::vector<size_t>& request : plan[a].requests) {
      std::vector<size_t> targets;
      for (size_t k : request) {
        targets.push_back(parsed[k]);
        r->targets[parsed[k]].agent = a;
      }
      r->requests.push_back(RoundRequest{r, a, std::move(targets), 0});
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
