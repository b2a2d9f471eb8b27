// SNMPv3 refusals: the record of the agents told in the current round.
#include "poller/v3_refusal.h"

int refusal_first(RefusalLog* log, const std::string& agent, int32_t round) {
  if (log->round != round) {
    log->round = round;
    log->told.clear();
  }
  return log->told.insert(agent).second ? 1 : 0;
}
