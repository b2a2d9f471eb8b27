// Database route: socket or TCP port for DB_Host, and its source, as the
// client library (MariaDB Connector/C) chooses them when no port is given.
#include "common/db_route.h"

#include <arpa/inet.h>
#include <mariadb_version.h>
#include <netdb.h>

#include <cstdio>
#include <cstdlib>

// Explains which endpoint a connection without an explicit port uses. db_route_line gathers the
// candidates from the environment, the services database and the library's compiled-in constants;
// db_route_text then chooses among them without looking anything up. An empty host or exactly
// "localhost" selects the socket, and for other hosts the order is environment, services entry,
// default. With tcp_env "3307" and services_port 3306, the text names port 3307.
std::string db_route_text(const DbRouteInput& in) {
  char text[1024];
  if (in.host.empty() || in.host == "localhost") {
    if (in.unix_env != nullptr) {
      snprintf(text, sizeof text,
               "DB_Host '%s' is reached through the socket %s, from MYSQL_UNIX_PORT.\n",
               in.host.c_str(), in.unix_env);
    } else {
      snprintf(text, sizeof text,
               "DB_Host '%s' is reached through the socket %s, the client library's default "
               "(MYSQL_UNIX_PORT sets another).\n",
               in.host.c_str(), in.default_socket);
    }
    return text;
  }
  if (in.tcp_env != nullptr) {
    // The library takes the number as atoi does.
    snprintf(text, sizeof text,
             "DB_Host '%s' is reached over TCP on port %d, from MYSQL_TCP_PORT.\n", in.host.c_str(),
             atoi(in.tcp_env));
  } else if (in.services_port > 0) {
    snprintf(text, sizeof text,
             "DB_Host '%s' is reached over TCP on port %d, from the mysql entry of "
             "/etc/services (MYSQL_TCP_PORT sets another).\n",
             in.host.c_str(), in.services_port);
  } else {
    snprintf(text, sizeof text,
             "DB_Host '%s' is reached over TCP on port %d, the client library's default "
             "(MYSQL_TCP_PORT sets another).\n",
             in.host.c_str(), in.default_port);
  }
  return text;
}

std::string db_route_line(const char* host) {
  DbRouteInput in;
  // Builds a std::string, so host must not be null; an empty one is accepted and takes the socket
  // branch.
  in.host = host;
  in.tcp_env = getenv("MYSQL_TCP_PORT");
  const struct servent* serv = getservbyname("mysql", "tcp");
  // s_port is in network byte order, hence ntohs; 0 makes db_route_text fall through to the
  // default port.
  in.services_port = serv != nullptr ? ntohs(static_cast<uint16_t>(serv->s_port)) : 0;
  in.unix_env = getenv("MYSQL_UNIX_PORT");
  if (in.unix_env == nullptr) in.unix_env = getenv("MARIADB_UNIX_PORT");
  in.default_port = MARIADB_PORT;
  in.default_socket = MARIADB_UNIX_ADDR;
  return db_route_text(in);
}
