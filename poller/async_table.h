// Kept table of the asynchronous engine: the targets with their parsed OIDs and
// the agents with their requests, built from the target table and kept across rounds.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/snmp_handle.h"
#include "poller/async_sizing.h"
#include "poller/poller_state.h"
#include "poller/work_queue.h"

struct Target;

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
  // Its slots, [slot_from, slot_to) (every request's, in order): what an
  // adaptive round cuts its requests from.
  size_t slot_from = 0;
  size_t slot_to = 0;
  AgentSizing sizing;      // Async_Sizing adaptive: learned round by round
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
  uint16_t sizing = 0;               // Async_Sizing
  size_t agent_inflight = 0;         // Async_AgentInflight, the adaptive start
  std::vector<TableTarget> targets;  // by slot
  std::vector<oid> names;            // by slot too
  std::vector<size_t> order;         // the slot of each target, in the order of the table
  std::vector<Target*> walk;         // the targets in the order of the table
  std::vector<size_t> bad;           // slots whose OID does not parse, in the order of the table
  std::vector<TableAgent> agents;
};

// Lives as long as the process (like the target table), so that no session is

// The engine's one table. It lives as long as the process (like the target
// table), so that no session is closed under a round when the process exits
// from another thread.
AsyncTable* async_kept_table();

// Builds the table's targets and agents from the target table, under the
// settings of the configuration; closes the sessions kept for the old table.
void table_build(AsyncTable* table) REQUIRES(work_queue.mutex);

// 1 when `table` no longer matches the target table or the settings.
int table_stale(const AsyncTable& table);
