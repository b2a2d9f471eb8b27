// Database session shared by both programs: open, run a statement after a ping,
// close; and the one helper that writes a table name as a safe SQL identifier.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <string_view>

constexpr unsigned kDbConnectTimeout = 5;  // seconds
constexpr size_t kStatementSize = 512;     // composed statements

// Owner of a stored result set.
struct MysqlResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using MysqlResultPtr = std::unique_ptr<MYSQL_RES, MysqlResultFree>;

// Connects `conn` (storage owned by the caller) to `database` with DB_Host,
// DB_User and DB_Pass of the process-wide Config, port 0 and no socket.
// Returns 0 when connected; -1 after "** Failed: ..." on diag_stream, with the
// object closed and the client library ended.
int db_connect(const char* database, MYSQL* conn);

// Pings (reconnecting when needed) and runs `statement`. Returns 1 when it
// ran, 0 when it failed ("** MySQL Error: ..." on stderr at verbosity 1+).
int db_query(const char* statement, MYSQL* conn);

// Closes the connection and ends the client library.
void db_disconnect(MYSQL* conn);

// `name` between backquotes with every backquote doubled, so that it can only
// ever name one table.
std::string sql_identifier(std::string_view name);
