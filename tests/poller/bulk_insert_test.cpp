// Tests of the choice between bulk executions and SQL text by what the server announces.
#include "poller/bulk_insert.h"

#include <gtest/gtest.h>

namespace {

TEST(BulkProtocol, OnlyAMariaDbServerThatAnnouncesIt) {
  const unsigned long bulk = MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32;
  const struct {
    unsigned long capabilities;
    unsigned long extended;
    int expected;
  } cases[] = {
      {CLIENT_PROTOCOL_41, bulk, 1},                       // MariaDB 10.2 and later
      {CLIENT_PROTOCOL_41, bulk | 1UL, 1},                 // with other extended bits
      {CLIENT_PROTOCOL_41, 0, 0},                          // an older MariaDB
      {CLIENT_PROTOCOL_41, ~bulk, 0},                      // every bit but this one
      {CLIENT_PROTOCOL_41 | CLIENT_MYSQL, bulk, 0},        // a MySQL server
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.capabilities << " " << c.extended);
    EXPECT_EQ(bulk_protocol(c.capabilities, c.extended), c.expected);
  }
}

}  // namespace
