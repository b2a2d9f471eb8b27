// Tests of the inventory's JSON document: null texts, the flags and the bound.
#include "inventory/inventory_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds lists by hand and compares the text that inventory_json makes of them, first as a whole
// document, then by its size and closing flag when rows are cut. The last test looks at the query
// text that inventory_query writes into a caller's buffer. The cases work on values and strings
// alone, with no database behind them.
TEST(InventoryListTest, WritesRowsWithNullsAndFlags) {
  InventoryList list;
  InventoryRow hand;
  hand.id = 101;
  hand.description = "core1 uplink";
  hand.speed = 1000000000;
  InventoryRow found;
  found.id = 3;
  found.agent = "127.0.0.1:1161";
  found.name = "eth0";
  // The length 9 counts 2 for "up", 1 for the NUL and 6 for "<link>"; without it the string would
  // end at the NUL.
  found.alias = std::string("up\0<link>", 9);
  found.description = "eth0";
  found.speed = 10000000;
  found.polled = true;
  list.rows = {found, hand};
  EXPECT_EQ(inventory_json(list),
            "{\"interfaces\":["
            "{\"id\":3,\"agent\":\"127.0.0.1:1161\",\"name\":\"eth0\","
            "\"alias\":\"up\\u0000\\u003clink\\u003e\",\"description\":\"eth0\","
            "\"speed\":10000000,\"polled\":true},"
            "{\"id\":101,\"agent\":null,\"name\":null,\"alias\":null,"
            "\"description\":\"core1 uplink\",\"speed\":1000000000,\"polled\":false}"
            "],\"truncated\":false}");
  EXPECT_EQ(inventory_json(InventoryList{}), "{\"interfaces\":[],\"truncated\":false}");
}

// Rows of the worst kind (every text byte escaped to six): the document stops
// below kInventoryMaxBytes and says it was cut; a cut by the row limit shows too.
TEST(InventoryListTest, StaysWithinItsBound) {
  InventoryRow worst;
  worst.agent = worst.name = worst.alias = std::string(kInventoryFieldBytes, '\xff');
  worst.description = std::string(kInventoryFieldBytes, '<');
  InventoryList list;
  list.rows.assign(kInventoryMaxRows, worst);
  const std::string json = inventory_json(list);
  // The closing ],"truncated":true} takes 19 bytes, which the 32 spare bytes cover.
  EXPECT_LE(json.size(), kInventoryMaxBytes + 32);
  EXPECT_NE(json.find("],\"truncated\":true}"), std::string::npos);

  InventoryList cut;
  cut.rows.assign(2, InventoryRow{});
  cut.truncated = true;
  EXPECT_NE(inventory_json(cut).find("\"truncated\":true"), std::string::npos);
}

TEST(InventoryListTest, QueryNamesTheIdAsANumberOnly) {
  char query[512];
  ASSERT_EQ(inventory_query(query, sizeof query, true, -42), 0);
  EXPECT_NE(std::string(query).find(" WHERE `id` = -42 ORDER BY"), std::string::npos) << query;
  // With the flag false the query has no filter, whatever row id 0 might name.
  ASSERT_EQ(inventory_query(query, sizeof query, false, 0), 0);
  EXPECT_EQ(std::string(query).find("WHERE"), std::string::npos) << query;
  EXPECT_NE(std::string(query).find(" LIMIT 10001"), std::string::npos) << query;
  // The query does not fit in 40 bytes, and that is reported as -1.
  EXPECT_EQ(inventory_query(query, 40, false, 0), -1);
}

}  // namespace
