// Poll worker: hand-off under the WorkQueue mutex, the SNMP exchange outside any
// lock, evaluation, the insert over the shared connection and the completion.
#include "poller/poll_worker.h"

#include <mysql.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.h"
#include "common/config.h"
#include "common/db_calls.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "common/host_field.h"
#include "common/snmp_calls.h"
#include "common/snmp_handle.h"
#include "poller/agent_clock.h"
#include "poller/answer_match.h"
#include "poller/evaluate_sample.h"
#include "poller/lost_answer.h"
#include "poller/mutex_lock.h"
#include "poller/mysql_thread_guard.h"
#include "poller/poll_outcome.h"
#include "poller/poll_stats.h"
#include "poller/poll_status.h"
#include "poller/poller_state.h"
#include "poller/reset_ask.h"
#include "poller/reset_check.h"
#include "poller/snmp_value.h"
#include "poller/target_hash.h"
#include "poller/v3_refusal.h"
#include "poller/work_queue.h"

namespace {

constexpr size_t kOidCopySize = 512;
constexpr size_t kPeerSize = 1024;
constexpr int kStatusNoSession = 99;  // the poller's own code for a missing session
constexpr int kStatusBadOid = 98;     // the poller's own code for an oid that does not parse

// One poll, in the worker's own storage.
struct PollJob {
  Target* target = nullptr;
  uint64_t last_value = 0;  // snapshot at hand-off
  int32_t state = 0;
  int first_reading = 0;  // snapshot: no reading recorded yet
  uint16_t bits = 0;
  char oid_text[kOidCopySize] = {};
  char peer[kPeerSize] = {};
  oid name[kMaxSubIds] = {};
  size_t name_len = 0;
  int oid_parsed = 0;
  SnmpSessionPtr session;
  PduPtr request;
  PduPtr response;
  const netsnmp_variable_list* var = nullptr;  // the response's varbind of the target's OID
  int status = 0;
  int store_reading = 0;  // last_value takes `reading` at completion
  uint64_t reading = 0;
  // Reset_Check: the agent's clock, the round, the target's interface (0:
  // none) and the check's OIDs the request carries after the target's.
  std::string clock_agent;
  int32_t round = 0;
  uint32_t ifindex = 0;
  ResetAsk ask;
};

// Reset_Check, under the WorkQueue mutex: the first target of an agent in a
// round carries its sysUpTime.0, a counter of an interface (SNMPv2c) its
// ifCounterDiscontinuityTime.
void worker_reset_take(PollJob* job, const Target& t) {
  static std::unordered_map<std::string, int32_t> uptime_asked;  // guarded by the WorkQueue mutex
  job->round = poll_stats.round;
  job->clock_agent = agent_clock_key(job->peer, t.community);
  auto [it, added] = uptime_asked.try_emplace(job->clock_agent, job->round);
  job->ask.uptime = added || it->second != job->round;
  it->second = job->round;
  if (job->oid_parsed && t.bits != 0) {
    job->ifindex = counter_column_ifindex(job->name, job->name_len);
    if (reset_ask_discontinuity()) reset_ask_interface(&job->ask, job->ifindex);
  }
}

// Steps 1-5: wait for an offer, take it and prepare its exchange; all under the
// WorkQueue mutex.
void worker_take(WorkerInfo* info, PollJob* job) {
  WorkQueue* queue = info->queue;
  console(4, "Thread [%d] locking (wait on work)\n", info->index);
  queue_lock(&queue->mutex);
  while (queue->current == nullptr) queue_wait(&queue->go, &queue->mutex);
  Target* t = queue->current;
  console(4, "Thread [%d] done waiting, received go (work cnt: %d)\n", info->index,
          queue->work_count);
  console(2, "Thread [%d] processing %s %s (%d work units remain in queue)\n", info->index, t->host,
          t->oid, queue->work_count);
  snmp_peer_name(t->host, config.SNMP_Port, job->peer, sizeof job->peer);
  snmp_session_open(job->peer, t->community, config.SNMP_Ver, &job->session);
  job->request.reset(snmp_pdu_create(SNMP_MSG_GET));
  job->name_len = kMaxSubIds;
  job->oid_parsed = read_objid(t->oid, job->name, &job->name_len) != 0;
  job->target = t;
  job->last_value = t->last_value;
  job->state = t->state;
  job->first_reading = target_first_reading(*t);
  job->bits = t->bits;
  snprintf(job->oid_text, sizeof job->oid_text, "%s", t->oid);
  if (config.Reset_Check) worker_reset_take(job, *t);
  queue->current = next_target(&target_hash);
  console(4, "Thread [%d] unlocking (done grabbing current)\n", info->index);
  queue_unlock(&queue->mutex);
}

// Steps 6-7: the exchange, outside any lock.
void worker_exchange(PollJob* job) {
  if (!job->session || !job->request) {
    job->status = kStatusNoSession;
    return;
  }
  if (!job->oid_parsed) {
    job->status = kStatusBadOid;
    return;
  }
  snmp_add_null_var(job->request.get(), job->name, job->name_len);
  reset_ask_add(job->request.get(), job->ask);
  netsnmp_pdu* response = nullptr;
  // The library consumes the request, whatever the outcome.
  job->status = snmp_session_exchange(job->session.get(), job->request.release(), &response);
  job->response.reset(response);
  // An error naming one of the reset check's OIDs: the target is asked again alone.
  if (reset_ask_any(job->ask) && job->status == STAT_SUCCESS && job->response &&
      job->response->errstat != SNMP_ERR_NOERROR && job->response->errindex > 1) {
    job->ask = ResetAsk{};
    job->response.reset();
    job->request.reset(snmp_pdu_create(SNMP_MSG_GET));
    if (!job->request) return;
    snmp_add_null_var(job->request.get(), job->name, job->name_len);
    response = nullptr;
    job->status = snmp_session_exchange(job->session.get(), job->request.release(), &response);
    job->response.reset(response);
  }
}

// A response without error status: finds the varbind that carries the
// target's OID (job->var). Without one, nothing is evaluated: prints the
// target's error and counts it in *counts. Returns 1 when found.
int worker_match(PollJob* job, PollCounts* counts) {
  std::vector<OidSpan> asked{OidSpan{job->name, job->name_len}};
  reset_ask_spans(job->ask, &asked);
  std::vector<OidSpan> answered;
  std::vector<const netsnmp_variable_list*> vars;
  for (const netsnmp_variable_list* v = job->response->variables; v != nullptr;
       v = v->next_variable) {
    answered.push_back(OidSpan{v->name, v->name_length});
    vars.push_back(v);
  }
  std::vector<AnswerMatch> match;
  match_answer(asked, answered, &match);
  if (reset_ask_any(job->ask)) {
    reset_ask_note(job->ask, job->clock_agent, job->round, match, 1, vars);
  }
  if (match[0].kind == MatchKind::kOwn) {
    job->var = vars[match[0].varbind];
    return 1;
  }
  if (match[0].kind == MatchKind::kOther) {
    outcome_other_oid(job->peer, job->oid_text, answered[match[0].varbind], counts);
    job->target->outcome = kOutcomeOtherOid;
  } else {
    outcome_missing(job->peer, job->oid_text, counts);
    job->target->outcome = kOutcomeMissing;
  }
  return 0;
}

// Step 8: classify the outcome and count it. Returns 1 for a good response.
int worker_classify(PollJob* job_out) {
  const PollJob& job = *job_out;
  int good = 0;
  PollCounts counts;
  if (job.status == STAT_SUCCESS && job.response && job.response->errstat != SNMP_ERR_NOERROR) {
    outcome_snmp_error(job.peer, job.oid_text, job.response->errstat, &counts);
    job.target->outcome = outcome_of_errstat(job.response->errstat);
  } else if (job.status == STAT_SUCCESS && job.response) {
    good = worker_match(job_out, &counts);  // a poll once its value proves readable
  } else if (job.status == STAT_TIMEOUT) {
    outcome_no_response(job.peer, job.oid_text, &counts);
    job.target->outcome = kOutcomeNoResponse;
  } else if (job.status == kStatusNoSession) {
    outcome_bad_descriptor(job.peer, &counts);
    job.target->outcome = kOutcomeBadDescriptor;
  } else if (job.status == kStatusBadOid) {
    outcome_unknown_oid(job.peer, job.oid_text, &counts);
    job.target->outcome = kOutcomeBadOid;
  } else if (std::string why; job.status == STAT_ERROR && job.session &&
                              snmp_session_refused(job.session.get(), &why)) {
    // One line per agent and round; the record is guarded by the poll_stats mutex.
    static RefusalLog refusals;
    const std::string agent = std::string(job.peer) + " " + job.target->community;
    {
      MutexLock lock(&poll_stats.mutex);
      if (refusal_first(&refusals, agent, poll_stats.round)) {
        printf(kRefusalFormat, job.peer, job.target->community, why.c_str());
      }
    }
    counts.snmp_errs++;
    job.target->outcome = kOutcomeUnsuccessful;
  } else {
    outcome_unsuccessful(job.peer, job.oid_text, job.status, &counts);
    job.target->outcome = kOutcomeUnsuccessful;
  }
  if (!good) poll_stats_add(&poll_stats, counts);
  return good;
}

// Reset_Check: reads the agent's sysUpTime.0 alone, when the request that
// carries it this round has not been answered yet.
void worker_fetch_uptime(const PollJob& job) {
  PduPtr request(snmp_pdu_create(SNMP_MSG_GET));
  if (!request) return;
  snmp_add_null_var(request.get(), kSysUpTimeOid, kSysUpTimeOidLen);
  netsnmp_pdu* response = nullptr;
  const int status = snmp_session_exchange(job.session.get(), request.release(), &response);
  const PduPtr answer(response);
  if (status != STAT_SUCCESS || !answer || answer->errstat != SNMP_ERR_NOERROR) return;
  for (const netsnmp_variable_list* v = answer->variables; v != nullptr; v = v->next_variable) {
    if (is_sys_uptime(v->name, v->name_length)) {
      clock_note_uptime(job.clock_agent, job.round, ticks_of(snmp_value_of(v), reset_wall_ms()));
    }
  }
}

// Reset_Check: why a counter that went below its previous reading is reset
// (kResetNone: a wrap, or not below).
int worker_reset_cause(const PollJob& job) {
  if (!config.Reset_Check || job.bits == 0 || job.first_reading == kFirstReadingYes) {
    return kResetNone;
  }
  if (!counter_may_be_below(snmp_value_of(job.var), job.last_value)) return kResetNone;
  if (!clock_uptime_known(job.clock_agent, job.round)) worker_fetch_uptime(job);
  return clock_reset_cause(job.clock_agent, job.ifindex, job.round,
                           job.first_reading == kFirstReadingSaved);
}

// Step 9: evaluate the target's variable of a good response.
SampleResult worker_evaluate(const WorkerInfo& info, const PollJob& job) {
  const netsnmp_variable_list* var = job.var;
  char value_text[kValueTextSize] = {};
  snprint_value(value_text, sizeof value_text, job.name, job.name_len, var);
  const TargetSnapshot snapshot{job.bits, job.last_value, job.first_reading, job.target->oor};
  SampleInput in = sample_input(var, value_text, info.index, job.peer, job.oid_text, snapshot);
  in.reset = worker_reset_cause(job);
  SampleResult res = evaluate_sample(in, stdout);
  poll_stats_add(&poll_stats, sample_counts(res));
  job.target->outcome = res.snmp_errs ? kOutcomeBadValue : kOutcomeAnswered;
  return res;
}

// After an insert of `t` whose answer was lost (sent at `sent_ms`): finds out
// whether the row is stored; one not confirmed waits in unconfirmed_rows with
// `reading`. Call with the WorkQueue mutex held. Returns 1 when it is stored.
int worker_settle(const Target& t, uint64_t value, uint64_t reading, int64_t sent_ms) {
  const unsigned long long v = static_cast<unsigned long long>(value);
  switch (confirm_row(db_session.get(), t, value, sent_ms)) {
    case Confirmed::kStored:
      printf("*** Insert answer lost: row (%d, %llu) found in %s, its difference is stored.\n",
             t.interface_id, v, t.table);
      return 1;
    case Confirmed::kNotStored:
      printf(
          "*** Insert answer lost: row (%d, %llu) not in %s, the next row carries its "
          "difference.\n",
          t.interface_id, v, t.table);
      return 0;
    case Confirmed::kUnknown:
      break;
  }
  hold_unconfirmed(&unconfirmed_rows, t, value, reading, sent_ms);
  printf("*** Insert answer lost: row (%d, %llu) of %s not confirmed yet, the target waits.\n",
         t.interface_id, v, t.table);
  return 0;
}

}  // namespace

int worker_insert(WorkQueue* queue, const Target& t, uint64_t value, uint64_t reading) {
  const std::string table = sql_identifier(t.table);
  char statement[kStatementSize];
  int ok = 0;
  {
    MutexLock lock(&queue->mutex);
    const int n = snprintf(statement, sizeof statement, "INSERT INTO %s VALUES (%d, NOW(), %llu)",
                           table.c_str(), t.interface_id, static_cast<unsigned long long>(value));
    if (n < 0 || static_cast<size_t>(n) >= sizeof statement) {
      printf("*** MySQL Error: statement for table %s too long\n", table.c_str());
    } else {
      console(3, "SQL: %s\n", statement);
      const int64_t sent_ms = steady_ms();
      if (db_calls.query(db_session.get(), statement, static_cast<unsigned long>(n)) == 0) {
        ok = 1;
      } else {
        printf("*** MySQL Error: %s\n", db_calls.error_text(db_session.get()));
        const unsigned error = db_calls.error_number(db_session.get());
        if (answer_lost(error)) ok = worker_settle(t, value, reading, sent_ms);
      }
    }
  }
  if (ok) {
    PollCounts counts;
    counts.db_inserts = 1;
    poll_stats_add(&poll_stats, counts);
  }
  return ok;
}

namespace {

// Before the evaluation: a row of this target whose insert lost its answer
// earlier is settled first, so the difference is formed against the right
// last_value. Returns 0 when it is still not confirmed (this reading then
// waits too), else 1, with job->last_value taking the row's reading when it
// was stored.
int worker_resolve(WorkQueue* queue, PollJob* job) {
  if (unconfirmed_rows.waiting.load(std::memory_order_relaxed) == 0) return 1;
  MutexLock lock(&queue->mutex);
  const Waiting got = settle_waiting(db_session.get(), &unconfirmed_rows, job->target,
                                     job->state == TARGET_NEW, &job->last_value);
  if (got == Waiting::kStored) job->first_reading = 0;
  return got == Waiting::kUnknown ? 0 : 1;
}

// Steps 12-14: complete the unit under the WorkQueue mutex.
void worker_complete(WorkerInfo* info, const PollJob& job) {
  WorkQueue* queue = info->queue;
  console(4, "Thread [%d] locking (update work_count)\n", info->index);
  queue_lock(&queue->mutex);
  queue->work_count--;
  if (job.store_reading) target_record_reading(job.target, job.reading);
  if (job.state == TARGET_NEW) job.target->state = TARGET_ACTIVE;
  if (queue->work_count <= 0) {
    console(2, "Queue processed. Broadcasting thread done condition.\n");
    queue_broadcast(&queue->done);
  }
  console(4, "Thread [%d] unlocking (update work_count)\n", info->index);
  queue_unlock(&queue->mutex);
}

void worker_poll_once(WorkerInfo* info) {
  PollJob job;
  worker_take(info, &job);
  worker_exchange(&job);
  if (worker_classify(&job) && worker_resolve(info->queue, &job)) {
    const SampleResult res = worker_evaluate(*info, job);
    job.store_reading = res.store_reading;
    job.reading = res.reading;
    if (res.insert_row && !worker_insert(info->queue, *job.target, res.insert_val, res.reading)) {
      job.store_reading = 0;
    }
  }
  // Step 11: close the session and free the response, or the request that no
  // exchange consumed.
  job.session.reset();
  job.response.reset();
  job.request.reset();
  worker_complete(info, job);
}

}  // namespace

void* poll_worker(void* arg) {
  WorkerInfo* info = static_cast<WorkerInfo*>(arg);
  console(2, "Thread [%d] starting.\n", info->index);
  MysqlThreadGuard mysql_thread;
  for (;;) worker_poll_once(info);
  return nullptr;
}
