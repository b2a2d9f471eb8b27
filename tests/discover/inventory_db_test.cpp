// Tests of the SQL forms of the inventory: the hexadecimal literal of an
// agent's bytes and the statements of a plan.
#include "discover/inventory_db.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(SqlBytes, AnyByteAsHex) {
  EXPECT_EQ(sql_bytes(""), "X''");
  EXPECT_EQ(sql_bytes("Fa3/0/1"), "X'4661332F302F31'");
  EXPECT_EQ(sql_bytes("'; DROP TABLE x; --\\"), "X'273B2044524F50205441424C4520783B202D2D5C'");
  EXPECT_EQ(sql_bytes("\0\xff\n"s), "X'00FF0A'");
}

TEST(InventoryStatements, InsertUpdateAndGone) {
  InventoryPlan plan;
  for (int32_t id : {60, 7}) {
    InventoryEntry& e = plan.entries.emplace_back();
    e.row.id = id;
    e.row.if_index = 10149;
    e.row.if_name.emplace("Fa3/0/49");
    e.row.polled = 1;
  }
  plan.entries[1].before.emplace(plan.entries[1].row);  // found again
  InventoryRow gone;
  gone.id = 8;
  plan.gone = {gone, gone};
  plan.gone[1].id = 9;
  plan.gone_polled = {1, 0};  // only a polled row needs its flag cleared
  const std::vector<std::string> s = inventory_statements("sw", plan);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0],
            "INSERT INTO interface SET id = 60, agent = X'7377', speed = 0, description = X'', "
            "if_index = 10149, if_name = X'4661332F302F3439', if_descr = NULL, if_alias = NULL, "
            "if_type = NULL, polled = 1, first_seen = NOW(), last_seen = NOW()");
  EXPECT_EQ(s[1].find("UPDATE interface SET speed = 0"), 0u);
  EXPECT_NE(s[1].find(", last_seen = NOW() WHERE id = 7 AND agent = X'7377'"), std::string::npos);
  EXPECT_EQ(s[2], "UPDATE interface SET polled = 0 WHERE id = 8 AND agent = X'7377'");
}

}  // namespace

// The agent's system group: every byte as hex, values not sent as NULL.
TEST(AgentStatement, UpsertOfTheSystemGroup) {
  SystemGroup g;
  g.name = "a'b";
  g.uptime = 12345;
  EXPECT_EQ(agent_statement("10.0.0.1:1161", g),
            "INSERT INTO `agent` (agent, sys_name, sys_descr, sys_uptime, seen) VALUES "
            "(X'31302E302E302E313A31313631', X'612762', NULL, 12345, NOW()) ON DUPLICATE KEY "
            "UPDATE sys_name = VALUES(sys_name), sys_descr = VALUES(sys_descr), sys_uptime = "
            "VALUES(sys_uptime), seen = VALUES(seen)");
}

// ifAdminStatus goes into its column only where the inventory has it, and
// only as a value IF-MIB defines.
TEST(InventoryStatements, AdminStatusWhereTheColumnIs) {
  const struct {
    int32_t walked;
    const char* want;
  } values[] = {{0, "NULL"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "NULL"}, {-7, "NULL"}, {300, "NULL"}};
  for (const auto& v : values) EXPECT_EQ(admin_status_sql(v.walked), v.want) << v.walked;

  InventoryPlan plan;
  for (int32_t id : {5, 6}) {
    InventoryEntry& e = plan.entries.emplace_back();
    e.row.id = id;
    e.walked.admin_status = 2;
  }
  plan.entries[1].before.emplace(plan.entries[1].row);
  const std::vector<std::string> without = inventory_statements("sw", plan);
  for (const std::string& s : without) EXPECT_EQ(s.find("if_admin_status"), std::string::npos) << s;
  const std::vector<std::string> with = inventory_statements("sw", plan, true);
  ASSERT_EQ(with.size(), 2u);
  EXPECT_NE(with[0].find("polled = 0, if_admin_status = 2, first_seen = NOW()"), std::string::npos)
      << with[0];
  EXPECT_NE(with[1].find("polled = 0, if_admin_status = 2, last_seen = NOW() WHERE id = 6"),
            std::string::npos)
      << with[1];
}
