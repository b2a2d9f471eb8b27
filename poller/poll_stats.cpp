// Poll statistics: the counter updates, the copy between rounds and the report.
#include "poller/poll_stats.h"

#include "poller/mutex_lock.h"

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
  fprintf(out, "[No Resp = %d] [SNMP Errs = %d] [Slow = %d] [PollTime = %2.3f%c]\n", stats.no_resp,
          stats.snmp_errs, stats.slow, stats.poll_time, 's');
}
