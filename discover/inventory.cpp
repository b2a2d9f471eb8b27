// Interface inventory plan: the name match, the new ids and the rows' new values.
#include "discover/inventory.h"

#include <map>
#include <set>

#include "discover/printable.h"

namespace {

// The rows not yet matched, by name, in id order.
using RowsByName = std::map<std::string, std::vector<const InventoryRow*>>;

// Takes the row for an interface named `name`: the one with its ifIndex, else
// (when `any_index`) the first. nullptr when none.
const InventoryRow* inventory_take(RowsByName* rows, const std::string& name, uint32_t if_index,
                                   bool any_index) {
  // A row that is returned is also erased from its list, so two interfaces of the same name cannot
  // both take it and end up with one id.
  auto found = rows->find(name);
  if (found == rows->end() || found->second.empty()) return nullptr;
  std::vector<const InventoryRow*>& candidates = found->second;
  // Looks for the exact ifIndex among all candidates before falling back to the first one.
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i]->if_index && *candidates[i]->if_index == if_index) {
      const InventoryRow* row = candidates[i];
      candidates.erase(candidates.begin() + static_cast<long>(i));
      return row;
    }
  }
  if (!any_index) return nullptr;
  const InventoryRow* row = candidates.front();
  candidates.erase(candidates.begin());
  return row;
}

InventoryRow inventory_row_of(const std::string& agent, const IfEntry& e, int32_t id, bool polled) {
  InventoryRow row;
  row.id = id;
  const uint64_t speed = interface_speed(e);
  // Clamps before the cast, since a value above INT64_MAX would not fit the signed column.
  row.speed = speed > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(speed);
  row.description = interface_description(agent, e);
  row.if_index = e.if_index;
  row.if_name = e.name;
  row.if_descr = e.descr;
  row.if_alias = e.alias;
  row.if_type = e.type;
  row.polled = polled ? 1 : 0;
  return row;
}

}  // namespace

// Agent "sw1", name "Gi0/1" and alias "uplink" give "sw1 Gi0/1 uplink".
std::string interface_description(const std::string& agent, const IfEntry& e) {
  std::string text = agent + " " + interface_name(e);
  if (e.alias && !e.alias->empty()) text += " " + *e.alias;
  return printable_ascii(text, kDescriptionLimit);
}

std::string row_name(const InventoryRow& row) {
  if (row.if_name && !row.if_name->empty()) return *row.if_name;
  return row.if_descr ? *row.if_descr : std::string();
}

InventoryPlan plan_inventory(const std::string& agent, const std::vector<IfEntry>& walked,
                             const std::vector<InventoryRow>& rows, int64_t next_id,
                             const InterfaceFilter& filter, uint32_t interval) {
  std::map<std::string, int> name_count;
  // Counted over the whole walk first, because the matching below must know whether a name is
  // shared before it takes the first row.
  for (const IfEntry& e : walked) name_count[interface_name(e)]++;
  RowsByName by_name;
  // Holds pointers into rows, which must stay unchanged while by_name is used.
  for (const InventoryRow& row : rows) by_name[row_name(row)].push_back(&row);

  InventoryPlan plan;
  std::set<int32_t> matched;
  for (const IfEntry& e : walked) {
    const std::string name = interface_name(e);
    // A unique "eth0" that moved from ifIndex 3 to 5 still finds its row. Two interfaces named
    // "eth" at 3 and 4 each need a row with their own ifIndex, or they count as new.
    const InventoryRow* found = inventory_take(&by_name, name, e.if_index, name_count[name] == 1);
    InventoryEntry entry;
    entry.walked = e;
    if (interface_included(e, filter)) entry.lines = interface_lines(e, interval);
    // The counter moves only for a new interface; one found again keeps its id.
    const int64_t given = found != nullptr ? found->id : next_id++;
    const int32_t id = given <= kMaxInterfaceId ? static_cast<int32_t>(given) : 0;
    // polled follows from the lines, so an included interface that yields no lines is stored as
    // not polled.
    entry.row = inventory_row_of(agent, e, id, !entry.lines.empty());
    if (found != nullptr) {
      entry.before = *found;
      matched.insert(found->id);
    }
    plan.entries.push_back(std::move(entry));
  }
  for (const InventoryRow& row : rows) {
    // Rows count as found again by id, not by name, so a spare row with a shared name still ends
    // up in gone.
    if (matched.count(row.id) != 0) continue;
    InventoryRow now = row;
    now.polled = 0;
    plan.gone.push_back(now);
    // Keeps the old flag, which the copy in gone has just lost, at the same position.
    plan.gone_polled.push_back(row.polled);
  }
  plan.next_id = next_id;
  return plan;
}

// For the optional columns, unset and an empty string are different values, so going from one to
// the other is an update.
bool row_differs(const InventoryRow& a, const InventoryRow& b) {
  return a.id != b.id || a.speed != b.speed || a.description != b.description ||
         a.if_index != b.if_index || a.if_name != b.if_name || a.if_descr != b.if_descr ||
         a.if_alias != b.if_alias || a.if_type != b.if_type || a.polled != b.polled;
}
