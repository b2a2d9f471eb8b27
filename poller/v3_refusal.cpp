// SNMPv3 refusals: the record of the agents told, and of those judged, in the current round.
#include "poller/v3_refusal.h"

int refusal_first(RefusalLog* log, const std::string& agent, int32_t round) {
  if (log->round != round) {
    log->round = round;
    log->told.clear();
  }
  return log->told.insert(agent).second ? 1 : 0;
}

const std::string* silence_verdict(SilenceLog* log, const std::string& agent, int32_t round) {
  if (log->round != round) {
    log->round = round;
    log->verdicts.clear();
  }
  const auto it = log->verdicts.find(agent);
  return it == log->verdicts.end() ? nullptr : &it->second;
}

void silence_judged(SilenceLog* log, const std::string& agent, int32_t round,
                    const std::string& verdict) {
  if (log->round != round) {
    log->round = round;
    log->verdicts.clear();
  }
  log->verdicts[agent] = verdict;
}
