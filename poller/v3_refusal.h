// SNMPv3 refusals: an agent that rejects a profile's credentials (wrong key,
// unknown user, or silence to requests it cannot decrypt) is told once per
// agent and round, not once per target.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

// The one line of a refusal: peer, community field ("v3:NAME") and the
// library's text of the agent's report.
constexpr const char* kRefusalFormat =
    "*** SNMPv3 refused: (%s %s) %s; its targets count as SNMP errors this round.\n";

// The agents told in one round.
struct RefusalLog {
  int32_t round = -1;
  std::set<std::string> told;
};

// 1 when agent `agent` (peer and community field) was not yet told in `round`,
// and records it; 0 when it was. A new round forgets the last one's.
int refusal_first(RefusalLog* log, const std::string& agent, int32_t round);

// The verdicts of one round on agents whose requests went unanswered
// (snmp_silence_refused), probed once per agent and round: the refusal's
// reason, or "" for a time-out as any other.
struct SilenceLog {
  int32_t round = -1;
  std::map<std::string, std::string> verdicts;
};

// The verdict on `agent` in `round`, or nullptr when not judged yet. A new
// round forgets the last one's.
const std::string* silence_verdict(SilenceLog* log, const std::string& agent, int32_t round);

// Records `verdict` on `agent` in `round`.
void silence_judged(SilenceLog* log, const std::string& agent, int32_t round,
                    const std::string& verdict);
