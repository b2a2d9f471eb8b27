// Round of the asynchronous engine: what one round holds beside the kept table
// (the targets' snapshots, the agents' queues and loads, the requests, the rows).
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "poller/answer_match.h"
#include "poller/async_plan.h"
#include "poller/async_table.h"
#include "poller/poll_stats.h"
#include "poller/row_writer.h"

struct AsyncRound;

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
  // Reset_Check: it carries the agent's sysUpTime.0; it is sent without the
  // check's OIDs (an error named one of them).
  uint8_t uptime = 0;
  uint8_t bare = 0;
  uint64_t sent_us = 0;  // when it was sent (monotonic clock)
};

struct RoundAgent {
  std::deque<RoundRequest*> pending;
  // Async_Sizing adaptive: the slots not yet cut into requests, [uncut_from,
  // uncut_to); while any is left it counts as one more pending request.
  size_t uncut_from = 0;
  size_t uncut_to = 0;
  AgentLoad load;
  int queued = 0;  // 1 while in AsyncRound::ready
  int finished = 0;
  int failed = 0;  // a send failed, or an answer failed or timed out: the session is not kept
  int listed = 0;  // 1 once in AsyncRound::open
  // Reset_Check: a request of this round carries (or carried) its sysUpTime.0;
  // it is in flight, and the agent's other requests wait for its answer.
  uint8_t uptime_asked = 0;
  uint8_t uptime_wait = 0;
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
  // Slots of SNMPv3 agents with keys whose requests went unanswered, judged
  // after the loop (async_judge_unanswered).
  std::vector<size_t> unanswered;
  PollCounts counts;
  // The answer being matched (answer_received), kept to save allocations.
  std::vector<OidSpan> asked, answered;
  std::vector<const netsnmp_variable_list*> vars;
  std::vector<AnswerMatch> matches;
};
