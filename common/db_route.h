// Database route: the way the client library takes to the server for DB_Host
// (its unix socket or a TCP port) and where that came from, so a connection
// that fails can say what was tried.
#pragma once

#include <string>

// What decides the route, as the client library reads it.
struct DbRouteInput {
  std::string host;            // DB_Host
  const char* tcp_env;         // $MYSQL_TCP_PORT, nullptr when unset
  int services_port;           // port of the "mysql" entry of /etc/services, 0 when none
  const char* unix_env;        // $MYSQL_UNIX_PORT (else $MARIADB_UNIX_PORT), nullptr when unset
  int default_port;            // the library's built-in port
  const char* default_socket;  // the library's built-in socket path
};

// The line that follows a failed connect: "DB_Host 'H' is reached through the
// socket S, ..." for localhost, "DB_Host 'H' is reached over TCP on port P,
// ..." for any other host, each naming the source (MYSQL_UNIX_PORT or
// MYSQL_TCP_PORT, /etc/services, the library's default) and ending in ".\n".
std::string db_route_text(const DbRouteInput& in);

// db_route_text for `host` with this process's environment and the library's
// defaults.
std::string db_route_line(const char* host);
