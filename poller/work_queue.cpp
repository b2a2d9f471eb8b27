// Work queue and poll statistics: the checked thread calls, the queue set-up, the
// counter updates and the statistics report.
#include "poller/work_queue.h"

#include <cstdio>

void queue_lock(pthread_mutex_t* mutex) {
  if (pthread_mutex_lock(mutex) != 0) puts("pthread_mutex_lock error");
}

void queue_unlock(pthread_mutex_t* mutex) {
  if (pthread_mutex_unlock(mutex) != 0) puts("pthread_mutex_unlock error");
}

void queue_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  if (pthread_cond_wait(cond, mutex) != 0) puts("pthread_cond_wait error");
}

void queue_broadcast(pthread_cond_t* cond) {
  if (pthread_cond_broadcast(cond) != 0) puts("pthread_cond_broadcast error");
}

MutexLock::MutexLock(pthread_mutex_t* mutex) : mutex_(mutex) { queue_lock(mutex_); }

MutexLock::~MutexLock() { queue_unlock(mutex_); }

void work_queue_init(WorkQueue* queue) {
  if (pthread_mutex_init(&queue->mutex, nullptr) != 0) puts("pthread_mutex_init error");
  if (pthread_cond_init(&queue->done, nullptr) != 0) puts("pthread_cond_init error");
  if (pthread_cond_init(&queue->go, nullptr) != 0) puts("pthread_cond_init error");
  queue->work_count = 0;
  queue->current = nullptr;
}

void poll_stats_add(PollStats* stats, const PollCounts& counts) {
  MutexLock lock(&stats->mutex);
  stats->polls += counts.polls;
  stats->db_inserts += counts.db_inserts;
  stats->wraps += counts.wraps;
  stats->no_resp += counts.no_resp;
  stats->out_of_range += counts.out_of_range;
  stats->snmp_errs += counts.snmp_errs;
}

PollStats poll_stats_copy(const PollStats* stats) {
  // Between rounds no worker changes a counter: every increment of a poll comes
  // before its completion, which the scheduler has seen under the WorkQueue mutex.
  PollStats copy;
  copy.polls = stats->polls;
  copy.db_inserts = stats->db_inserts;
  copy.wraps = stats->wraps;
  copy.no_resp = stats->no_resp;
  copy.out_of_range = stats->out_of_range;
  copy.snmp_errs = stats->snmp_errs;
  copy.round = stats->round;
  copy.slow = stats->slow;
  copy.poll_time = stats->poll_time;
  return copy;
}

void report_stats(const PollStats& stats, FILE* out) {
  fprintf(out, "\n[Polls = %lld] [DBInserts = %lld] [Wraps = %d] [OutOfRange = %d]\n",
          static_cast<long long>(stats.polls), static_cast<long long>(stats.db_inserts),
          stats.wraps, stats.out_of_range);
  fprintf(out, "[No Resp = %d] [SNMP Errs = %d] [Slow = %d] [PollTime = %2.3f%c]\n",
          stats.no_resp, stats.snmp_errs, stats.slow, stats.poll_time, 's');
}
