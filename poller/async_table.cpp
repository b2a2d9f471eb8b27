// Kept table of the asynchronous engine: one walk of the target table, the
// agents' requests from async_plan, and the test of whether it is still current.
#include "poller/async_table.h"

#include "common/config.h"
#include "common/host_field.h"
#include "poller/async_plan.h"
#include "poller/poll_outcome.h"
#include "poller/target_hash.h"

namespace {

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

}  // namespace

AsyncTable* async_kept_table() {
  static AsyncTable& table = *new AsyncTable();
  return &table;
}

void table_build(AsyncTable* table) REQUIRES(work_queue.mutex) {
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
    agent.slot_from = table->targets.size();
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
    agent.slot_to = table->targets.size();
    agent.sizing = sizing_start(config.Async_OIDs, config.Async_AgentInflight);
  }
  for (size_t at : w.bad)
    table->bad.push_back(table_place(table, at, TableTarget{table->walk[at]}));
  table->generation = target_hash.generation;
  table->port = config.SNMP_Port;
  table->version = config.SNMP_Ver;
  table->max_oids = config.Async_OIDs;
  table->sizing = config.Async_Sizing;
  table->agent_inflight = config.Async_AgentInflight;
  table->built = 1;
}

int table_stale(const AsyncTable& table) {
  return !table.built || table.generation != target_hash.generation ||
         table.port != config.SNMP_Port || table.version != config.SNMP_Ver ||
         table.max_oids != config.Async_OIDs || table.sizing != config.Async_Sizing ||
         (config.Async_Sizing == kSizingAdaptive &&
          table.agent_inflight != config.Async_AgentInflight);
}
