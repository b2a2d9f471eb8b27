// Tests of the database route line: which socket or port a DB_Host is tried
// on, and the source the line names.
#include "common/db_route.h"

#include <gtest/gtest.h>

namespace {

TEST(DbRoute, NamesTheWayAndWhereItCameFrom) {
  struct Case {
    const char* host;
    const char* tcp_env;
    int services_port;
    const char* unix_env;
    const char* line;
  };
  const Case cases[] = {
      {"127.0.0.1", nullptr, 0, nullptr,
       "DB_Host '127.0.0.1' is reached over TCP on port 3306, the client library's default "
       "(MYSQL_TCP_PORT sets another).\n"},
      {"127.0.0.1", nullptr, 3306, nullptr,
       "DB_Host '127.0.0.1' is reached over TCP on port 3306, from the mysql entry of "
       "/etc/services (MYSQL_TCP_PORT sets another).\n"},
      {"db.example", "3307", 3306, "/x.sock",
       "DB_Host 'db.example' is reached over TCP on port 3307, from MYSQL_TCP_PORT.\n"},
      {"127.0.0.1", "33x", 0, nullptr,
       "DB_Host '127.0.0.1' is reached over TCP on port 33, from MYSQL_TCP_PORT.\n"},
      {"localhost", "3307", 3306, nullptr,
       "DB_Host 'localhost' is reached through the socket /run/mysqld/mysqld.sock, the client "
       "library's default (MYSQL_UNIX_PORT sets another).\n"},
      {"localhost", nullptr, 0, "/srv/db/mysql.sock",
       "DB_Host 'localhost' is reached through the socket /srv/db/mysql.sock, from "
       "MYSQL_UNIX_PORT.\n"},
  };
  for (const Case& c : cases) {
    // The initializer is positional: the last two values are the library's default port and
    // socket. A null variable means unset, and a services port of 0 means there is no entry.
    DbRouteInput in{c.host,     c.tcp_env, c.services_port,
                    c.unix_env, 3306,      "/run/mysqld/mysqld.sock"};
    EXPECT_EQ(db_route_text(in), c.line) << c.host;
  }
}

}  // namespace
