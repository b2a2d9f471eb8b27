// Interface inventory plan: matches an agent's walked interfaces to its rows of
// the `interface` table, so that an interface keeps its id for as long as it
// exists on its agent (found again by its name), gives new interfaces new ids
// and says what each row becomes. Pure: the database work is inventory_db's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discover/interface_filter.h"
#include "discover/interface_walk.h"
#include "discover/target_lines.h"

constexpr size_t kDescriptionLimit = 255;        // `description` VARCHAR(255)
constexpr int64_t kMaxInterfaceId = 2147483647;  // `id` INT: no id is given above it

// One row of the `interface` table with its discovery columns.
struct InventoryRow {
  int32_t id = 0;
  int64_t speed = 0;
  std::string description;
  std::optional<uint32_t> if_index;
  std::optional<std::string> if_name;
  std::optional<std::string> if_descr;
  std::optional<std::string> if_alias;
  std::optional<int32_t> if_type;
  int polled = 0;
};

// A walked interface and what its row becomes.
struct InventoryEntry {
  IfEntry walked;
  InventoryRow row;                    // after this run
  std::optional<InventoryRow> before;  // the row found again; none for a new one
  std::vector<TargetLine> lines;       // empty when the interface is not polled
};

struct InventoryPlan {
  std::vector<InventoryEntry> entries;  // the walked interfaces, in ifIndex order
  std::vector<InventoryRow> gone;       // rows of the agent not found again (polled 0 now)
  std::vector<int32_t> gone_polled;     // their polled flag before
  int64_t next_id = 0;                  // the first id not given out
};

// The plotter's legend title of an interface: "AGENT NAME" and " ALIAS" when
// the alias is not empty, in printable ASCII ('?' for other bytes), at most
// kDescriptionLimit bytes.
std::string interface_description(const std::string& agent, const IfEntry& e);

// The name a row is found again by: if_name when not empty, else if_descr.
std::string row_name(const InventoryRow& row);

// Matches `walked` to `rows` (the agent's rows) by name; an interface whose
// name another interface of the walk shares is matched only to a row of that
// name and its ifIndex. New interfaces get ids from `next_id` on; an id past
// kMaxInterfaceId is given as 0, and plan.next_id then says how far the ids
// would go (the caller refuses such a plan). Interfaces that `filter`
// includes and that have a counter get their lines and polled 1.
InventoryPlan plan_inventory(const std::string& agent, const std::vector<IfEntry>& walked,
                             const std::vector<InventoryRow>& rows, int64_t next_id,
                             const InterfaceFilter& filter, uint32_t interval);

// Whether the row's stored columns differ.
bool row_differs(const InventoryRow& a, const InventoryRow& b);
