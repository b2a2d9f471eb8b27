// Database session: connect with timeout and reconnection, ping-then-query, close.
#include "common/db_session.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>

#include "common/config.h"
#include "common/db_calls.h"
#include "common/db_route.h"
#include "common/diag.h"

int db_connect(const char* database, MYSQL* conn) {
  diag(1, "Connecting to MySQL database '%s' on '%s'...", database, config.DB_Host);
  mysql_server_init(0, nullptr, nullptr);
  mysql_init(conn);
  unsigned timeout = kDbConnectTimeout;
  mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  my_bool reconnect = 1;
  mysql_options(conn, MYSQL_OPT_RECONNECT, &reconnect);
  const bool connected =
      mysql_real_connect(conn, config.DB_Host, config.DB_User, config_db_password(config), database,
                         0, nullptr, 0) != nullptr;
  // The "Connecting" line ends here, before anything else is written.
  if (diag_enabled(1)) fputc('\n', diag_stream);
  if (connected) return 0;
  fprintf(diag_stream, "** Failed: %s\n", mysql_error(conn));
  // Not reached at all: say which socket or port was tried, and why that one.
  const unsigned err = mysql_errno(conn);
  if (err == CR_CONNECTION_ERROR || err == CR_CONN_HOST_ERROR) {
    fputs(db_route_line(config.DB_Host).c_str(), diag_stream);
  }
  mysql_close(conn);
  mysql_server_end();
  return -1;
}

int db_connect_another(const char* database, MYSQL* conn) {
  if (mysql_init(conn) == nullptr) return -1;
  unsigned timeout = kDbConnectTimeout;
  mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (mysql_real_connect(conn, config.DB_Host, config.DB_User, config_db_password(config), database,
                         0, nullptr, 0) != nullptr) {
    return 0;
  }
  mysql_close(conn);
  return -1;
}

int db_query(const char* statement, MYSQL* conn) {
  console(2, "SQL: %s\n", statement);
  db_calls.ping(conn);
  if (db_calls.query(conn, statement, strlen(statement)) == 0) return 1;
  // Standard error in both programs, also where diag_stream is the CGI debug log.
  if (diag_enabled(1)) fprintf(stderr, "** MySQL Error: %s\n", db_calls.error_text(conn));
  return 0;
}

void db_disconnect(MYSQL* conn) {
  mysql_close(conn);
  mysql_server_end();
}

int DbSession::open(const char* database) {
  open_ = db_connect(database, &conn_) == 0;
  return open_ ? 0 : -1;
}

void DbSession::close() {
  if (!open_) return;
  open_ = false;
  db_disconnect(&conn_);
}

std::string sql_identifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}
