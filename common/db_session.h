// Database session shared by the programs: the owner of a connection, a
// statement after a ping, and the helper that writes a safe SQL identifier.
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

// Owner of a prepared statement.
struct MysqlStmtClose {
  void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};
using MysqlStmtPtr = std::unique_ptr<MYSQL_STMT, MysqlStmtClose>;

// Connects `conn` (storage owned by the caller) to `database` with DB_Host,
// DB_User and DB_Pass of the process-wide Config, port 0 and no socket.
// Returns 0 when connected; -1 after "** Failed: ..." on diag_stream, with the
// object closed and the client library ended.
int db_connect(const char* database, MYSQL* conn);

// Connects `conn` as db_connect does, as one more connection of a process whose
// first one (db_connect) stays open for as long as this one: the client library
// is neither started nor ended here, and no message is written. Returns 0 when
// connected; -1 with the object closed. Close it with mysql_close.
int db_connect_another(const char* database, MYSQL* conn);

// Pings (reconnecting when needed) and runs `statement`. Returns 1 when it
// ran, 0 when it failed ("** MySQL Error: ..." on stderr at verbosity 1+).
int db_query(const char* statement, MYSQL* conn);

// Closes the connection and ends the client library.
void db_disconnect(MYSQL* conn);

// The owner of one connection: opened once (db_connect), closed once, by
// close() or at the end of its life, whichever comes first. Where another
// thread may still use the connection at the end of the process, the owner is
// never destroyed and the one thread allowed to end it calls close() (the
// poller's signal thread, under the WorkQueue mutex).
class DbSession {
 public:
  DbSession() = default;
  ~DbSession() { close(); }
  DbSession(const DbSession&) = delete;
  DbSession& operator=(const DbSession&) = delete;

  // db_connect to `database`. Returns 0 when connected, else -1 (after its
  // message), closed.
  int open(const char* database);
  // db_disconnect when open; nothing after that.
  void close();
  bool is_open() const { return open_; }
  // The connection, for the calls that take one; valid while open.
  MYSQL* get() { return &conn_; }

 private:
  MYSQL conn_{};
  bool open_ = false;
};

// `name` between backquotes with every backquote doubled, so that it can only
// ever name one table.
std::string sql_identifier(std::string_view name);
