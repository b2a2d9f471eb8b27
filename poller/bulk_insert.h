// Bulk INSERT: one prepared "INSERT INTO `table` VALUES (?, NOW(), ?)" run once
// with a whole batch of rows as parameter arrays (MariaDB's bulk protocol).
//
// The server runs a bulk execution as one statement: one transaction under
// autocommit (all rows or none, as a multi-row INSERT) with one NOW() for every
// row, and it parses the statement once instead of the text of every batch,
// so a batch costs the server less than the same rows as SQL text (figures in
// the README). Servers without the bulk protocol (MySQL) get the text statement
// instead (insert_statement.h).
//
// On a Galera cluster node the execution runs inside START TRANSACTION ...
// COMMIT, and the COMMIT's answer is the batch's. A bulk execution under
// autocommit on a node cut off from the others while it was in flight was
// answered as a success after the view change, with its rows on no node
// afterwards (4 of 5 cuts with bench/partition_probe); its COMMIT in an
// explicit transaction fails with 1180 instead, and the rows of such an answer
// are looked for (lost_answer.h): stored in 1 of 5, none in the others. SQL
// text, as one statement or committed, answered alike (README, "Cluster").
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/db_session.h"
#include "poller/insert_statement.h"

// 1 when a server announcing `capabilities` and the MariaDB `extended`
// capabilities (the upper 32 bits) takes bulk executions: a MariaDB server that
// announces them; never a MySQL server (CLIENT_MYSQL).
int bulk_protocol(unsigned long capabilities, unsigned long extended);

// bulk_protocol of the server behind the open connection `conn`.
int bulk_insert_supported(MYSQL* conn);

// 1 when the server behind the open connection `conn` is a Galera cluster
// node: its @@wsrep_on is 1. 0 otherwise, also when it has no such variable.
int cluster_node(MYSQL* conn);

// The prepared bulk statement of one table on one connection.
class BulkInsert {
 public:
  // Prepares the statement for `table` on `conn`, and finds out whether the
  // server is a cluster node. Returns 0, or the client's error number with
  // error() set.
  unsigned prepare(MYSQL* conn, std::string_view table);

  // 1 while the statement is prepared on the connection `conn` now has: a
  // reconnection leaves it behind.
  int prepared_on(MYSQL* conn) const;

  // Runs the statement once for `count` rows (on a cluster node in a
  // transaction of its own). Returns 0 when the server committed them, or the
  // client's error number with error() set; after an error the statement is
  // dropped and prepare() must run again. A statement
  // the client refuses before sending it (left behind by a reconnection) is
  // prepared again on the same connection first.
  unsigned execute(const InsertRow* rows, size_t count);

  const std::string& error() const { return error_; }

 private:
  unsigned fail();
  unsigned fail_query();
  int bind(size_t count);
  unsigned run();

  MYSQL* conn_ = nullptr;
  std::string table_;
  MysqlStmtPtr stmt_;
  unsigned long thread_id_ = 0;
  int cluster_ = 0;  // the server is a cluster node: each execution is committed on its own
  std::vector<int> ids_;
  std::vector<unsigned long long> values_;
  std::string error_;
};
