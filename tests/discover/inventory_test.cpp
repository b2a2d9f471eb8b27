// Tests of the inventory plan: ids kept by name across a renumbering, new ids
// for new interfaces, rows of interfaces gone, names shared by two interfaces,
// the ifDescr fallback and the description.
#include "discover/inventory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Checks how a fresh walk of an agent is matched with its stored rows. plan_inventory takes the
// walked interfaces, the old rows, the next free id and a filter, and gives back one entry per
// walked interface in walk order, the rows that are gone and the id to go on from. The two helpers
// build a walked port and a stored row whose names agree, so they match by name even when their
// indexes differ.
IfEntry port(uint32_t index, const std::string& name, bool up = true) {
  IfEntry e;
  e.if_index = index;
  e.descr = "FastEthernet" + name;
  e.name = name;
  e.type = 6;
  e.speed = 100000000;
  e.admin_status = up ? 1 : 2;
  e.has_in64 = e.has_out64 = true;
  return e;
}

// The ifDescr is built as in port(), so a row and a port of the same name differ only where a test
// wants it.
InventoryRow row(int32_t id, uint32_t index, const std::string& name, int polled = 1) {
  InventoryRow r;
  r.id = id;
  r.if_index = index;
  r.if_name = name;
  r.if_descr = "FastEthernet" + name;
  r.polled = polled;
  return r;
}

const InterfaceFilter kDefault;

TEST(PlanInventory, NewAgentGetsNewIdsAndLinesForUpInterfaces) {
  // Ids start at 100, so two ports take 100 and 101 and leave 102. The port that is down gets an
  // id and a row too, only without lines and with polled 0.
  const InventoryPlan plan =
      plan_inventory("sw", {port(1, "Fa0/1"), port(2, "Fa0/2", false)}, {}, 100, kDefault, 300);
  ASSERT_EQ(plan.entries.size(), 2u);
  EXPECT_EQ(plan.entries[0].row.id, 100);
  EXPECT_EQ(plan.entries[1].row.id, 101);
  EXPECT_EQ(plan.next_id, 102);
  EXPECT_FALSE(plan.entries[0].before);
  EXPECT_EQ(plan.entries[0].lines.size(), 2u);
  EXPECT_EQ(plan.entries[0].row.polled, 1);
  EXPECT_TRUE(plan.entries[1].lines.empty());  // administratively down
  EXPECT_EQ(plan.entries[1].row.polled, 0);
  EXPECT_EQ(plan.entries[1].row.if_name, "Fa0/2");
  EXPECT_EQ(plan.entries[0].row.speed, 100000000);
  EXPECT_TRUE(plan.gone.empty());
}

TEST(PlanInventory, RenumberingKeepsIdsRemovedPortGoneNewPortNew) {
  const std::vector<InventoryRow> rows = {row(7, 11001, "Fa3/0/1"), row(8, 11012, "Fa3/0/12"),
                                          row(9, 11013, "Fa3/0/13")};
  const InventoryPlan plan = plan_inventory(
      "sw", {port(10101, "Fa3/0/1"), port(10113, "Fa3/0/13"), port(10149, "Fa3/0/49")}, rows, 60,
      kDefault, 300);
  ASSERT_EQ(plan.entries.size(), 3u);
  EXPECT_EQ(plan.entries[0].row.id, 7);
  EXPECT_EQ(plan.entries[0].row.if_index, 10101u);
  // The OID ends in the walked index 10101, not the stored 11001; polling by the old number would
  // read another port or none.
  EXPECT_EQ(plan.entries[0].lines[0].oid, ".1.3.6.1.2.1.31.1.1.1.6.10101");
  EXPECT_TRUE(row_differs(*plan.entries[0].before, plan.entries[0].row));
  EXPECT_EQ(plan.entries[1].row.id, 9);
  EXPECT_EQ(plan.entries[2].row.id, 60);  // new
  EXPECT_EQ(plan.next_id, 61);
  ASSERT_EQ(plan.gone.size(), 1u);
  EXPECT_EQ(plan.gone[0].id, 8);
  EXPECT_EQ(plan.gone[0].polled, 0);
  // The row in gone already has polled cleared, so its former value is kept at the same position
  // in gone_polled.
  EXPECT_EQ(plan.gone_polled[0], 1);
  EXPECT_EQ(plan.gone[0].if_index, 11012u);  // otherwise as it was
}

TEST(PlanInventory, SameWalkTwiceChangesNoRow) {
  const std::vector<IfEntry> walk = {port(1, "Fa0/1"), port(2, "Fa0/2", false)};
  const InventoryPlan first = plan_inventory("sw", walk, {}, 1, kDefault, 300);
  std::vector<InventoryRow> rows;
  // The planned rows are handed back as if they had been stored and read again.
  for (const InventoryEntry& e : first.entries) rows.push_back(e.row);
  const InventoryPlan second = plan_inventory("sw", walk, rows, first.next_id, kDefault, 300);
  for (const InventoryEntry& e : second.entries) {
    ASSERT_TRUE(e.before);
    EXPECT_FALSE(row_differs(*e.before, e.row)) << e.row.id;
  }
  EXPECT_EQ(second.next_id, first.next_id);
}

TEST(PlanInventory, SharedNamesAreToldApartByIfIndex) {
  // The name alone cannot tell these two rows apart, so the ifIndex has to agree as well.
  const std::vector<InventoryRow> rows = {row(1, 3, "dup"), row(2, 4, "dup")};
  // Same indexes: both keep their ids (in either order of the rows).
  InventoryPlan plan = plan_inventory("a", {port(4, "dup"), port(3, "dup")}, rows, 10, kDefault, 300);
  // Entries follow the walk: port 4 comes first and finds row 2.
  EXPECT_EQ(plan.entries[0].row.id, 2);
  EXPECT_EQ(plan.entries[1].row.id, 1);
  // A shared name at a new index is a new interface.
  plan = plan_inventory("a", {port(3, "dup"), port(5, "dup")}, rows, 10, kDefault, 300);
  EXPECT_EQ(plan.entries[0].row.id, 1);
  // No row has index 5, so this port takes the free id 10. Row 2 at index 4 counts as gone and its
  // id is not passed on.
  EXPECT_EQ(plan.entries[1].row.id, 10);
  ASSERT_EQ(plan.gone.size(), 1u);
  EXPECT_EQ(plan.gone[0].id, 2);
}

TEST(PlanInventory, AgentWithoutIfNameIsMatchedByIfDescr) {
  IfEntry e;
  e.if_index = 65539;
  // The s suffix keeps the zero byte at the end, which must survive both the match and the stored
  // text.
  e.descr = "Intel(R) PRO/Wireless\0"s;
  e.has_in32 = true;
  std::vector<InventoryRow> rows(1);
  rows[0].id = 5;
  // Index 2 is far from the walked 65539, so only the ifDescr can make the match.
  rows[0].if_index = 2;
  rows[0].if_descr = e.descr;
  const InventoryPlan plan = plan_inventory("xp", {e}, rows, 9, kDefault, 300);
  EXPECT_EQ(plan.entries[0].row.id, 5);
  EXPECT_FALSE(plan.entries[0].row.if_name);
  EXPECT_EQ(plan.entries[0].row.if_descr, "Intel(R) PRO/Wireless\0"s);
}

TEST(InterfaceDescription, AgentNameAliasInPrintableAscii) {
  IfEntry e = port(1, "Fa0/1");
  EXPECT_EQ(interface_description("sw:1161", e), "sw:1161 Fa0/1");
  // An empty alias must not leave a space at the end.
  e.alias = "";
  EXPECT_EQ(interface_description("sw:1161", e), "sw:1161 Fa0/1");
  // The newline and the byte 0xff each become one question mark, while the quotes stay.
  e.alias = "to \"core\"\n\xff";
  EXPECT_EQ(interface_description("sw:1161", e), "sw:1161 Fa0/1 to \"core\"??");
  e.alias = std::string(400, 'a');
  EXPECT_EQ(interface_description("sw", e).size(), kDescriptionLimit);
}

// Ids never pass 2^31-1: those beyond are given as 0 and next_id says how far
// they would go, so the caller refuses the plan.
TEST(PlanInventory, IdsStopAtTheLargestInt) {
  const InventoryPlan plan = plan_inventory(
      "sw", {port(1, "Fa0/1"), port(2, "Fa0/2"), port(3, "Fa0/3")}, {}, 2147483646, kDefault, 300);
  ASSERT_EQ(plan.entries.size(), 3u);
  EXPECT_EQ(plan.entries[0].row.id, 2147483646);
  EXPECT_EQ(plan.entries[1].row.id, 2147483647);
  EXPECT_EQ(plan.entries[2].row.id, 0);
  // 2147483646 + 3 = 2147483649 is past the range of a 32-bit int, so next_id has to be wider than
  // the ids.
  EXPECT_EQ(plan.next_id, 2147483649LL);
}

}  // namespace
