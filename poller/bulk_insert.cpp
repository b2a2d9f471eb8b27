// Bulk INSERT: preparing the statement of a table and running it over parameter
// arrays of ids and values.
#include "poller/bulk_insert.h"

#include <errmsg.h>

#include <cstring>

#include "common/db_calls.h"
#include "common/db_session.h"

int bulk_protocol(unsigned long capabilities, unsigned long extended) {
  if (capabilities & CLIENT_MYSQL) return 0;
  return (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

int bulk_insert_supported(MYSQL* conn) {
  unsigned long capabilities = 0;
  unsigned long extended = 0;
  if (mariadb_get_infov(conn, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0 ||
      mariadb_get_infov(conn, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) != 0) {
    return 0;
  }
  return bulk_protocol(capabilities, extended);
}

int cluster_node(MYSQL* conn) {
  static const char kWsrepOn[] = "SELECT @@wsrep_on";
  if (db_calls.query(conn, kWsrepOn, sizeof kWsrepOn - 1) != 0) return 0;
  MysqlResultPtr result(mysql_store_result(conn));
  if (!result) return 0;
  MYSQL_ROW row = mysql_fetch_row(result.get());
  return row != nullptr && row[0] != nullptr && strcmp(row[0], "1") == 0 ? 1 : 0;
}

unsigned BulkInsert::fail() {
  const unsigned error = stmt_ ? db_calls.stmt_error_number(stmt_.get()) : CR_OUT_OF_MEMORY;
  error_ = stmt_ ? db_calls.stmt_error_text(stmt_.get()) : "out of memory";
  stmt_.reset();
  return error != 0 ? error : CR_UNKNOWN_ERROR;
}

unsigned BulkInsert::prepare(MYSQL* conn, std::string_view table) {
  conn_ = conn;
  if (table_ != table) table_ = table;
  stmt_.reset(mysql_stmt_init(conn));
  if (!stmt_) return fail();
  const std::string text = "INSERT INTO " + sql_identifier(table) + " VALUES (?, NOW(), ?)";
  if (mysql_stmt_prepare(stmt_.get(), text.data(), text.size()) != 0) return fail();
  thread_id_ = mysql_thread_id(conn);
  cluster_ = cluster_node(conn);
  return 0;
}

unsigned BulkInsert::fail_query() {
  const unsigned error = db_calls.error_number(conn_);
  error_ = db_calls.error_text(conn_);
  stmt_.reset();
  return error != 0 ? error : CR_UNKNOWN_ERROR;
}

int BulkInsert::prepared_on(MYSQL* conn) const {
  return stmt_ && thread_id_ == mysql_thread_id(conn);
}

int BulkInsert::bind(size_t count) {
  MYSQL_BIND bind[2];
  memset(bind, 0, sizeof bind);
  bind[0].buffer_type = MYSQL_TYPE_LONG;
  bind[0].buffer = ids_.data();
  bind[1].buffer_type = MYSQL_TYPE_LONGLONG;
  bind[1].buffer = values_.data();
  bind[1].is_unsigned = 1;
  unsigned int size = static_cast<unsigned int>(count);
  return mysql_stmt_attr_set(stmt_.get(), STMT_ATTR_ARRAY_SIZE, &size) == 0 &&
         mysql_stmt_bind_param(stmt_.get(), bind) == 0;
}

unsigned BulkInsert::execute(const InsertRow* rows, size_t count) {
  if (!stmt_) {
    error_ = "statement not prepared";
    return CR_NO_PREPARE_STMT;
  }
  ids_.resize(count);
  values_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    ids_[i] = rows[i].interface_id;
    values_[i] = rows[i].value;
  }
  // The client refuses a statement left behind by a reconnection that the
  // thread id did not tell (a restarted server may give the old id again)
  // before anything is sent: prepared again, it is bound once more.
  if (!bind(count)) {
    const unsigned error = prepare(conn_, table_);
    if (error != 0) return error;
    if (!bind(count)) return fail();
  }
  if (cluster_) return run();
  if (db_calls.stmt_execute(stmt_.get()) != 0) return fail();
  return 0;
}

// The execution in a transaction of its own: the answer of its COMMIT is the
// one to trust on a cluster node. One that failed before the COMMIT committed
// nothing; the ROLLBACK ends the transaction (a lost connection has ended it).
unsigned BulkInsert::run() {
  static const char kBegin[] = "START TRANSACTION";
  static const char kCommit[] = "COMMIT";
  static const char kRollback[] = "ROLLBACK";
  if (db_calls.query(conn_, kBegin, sizeof kBegin - 1) != 0) return fail_query();
  if (db_calls.stmt_execute(stmt_.get()) != 0) {
    const unsigned error = fail();
    db_calls.query(conn_, kRollback, sizeof kRollback - 1);
    return error;
  }
  if (db_calls.query(conn_, kCommit, sizeof kCommit - 1) != 0) return fail_query();
  return 0;
}
