// Inventory in the database: reading and writing the agent's rows, the lock,
// the data tables.
#include "discover/inventory_db.h"

#include <cstdio>
#include <cstdlib>

#include "common/db_calls.h"
#include "common/db_session.h"

namespace {

// Builds SQL text from inventory rows and plans, and turns result rows back into InventoryRow
// values. Statements run through inventory_exec; reads add db_select, which stores the whole
// result on the client. inventory_statements and agent_statement only return text, so the caller
// chooses the transaction around them. A run that writes must hold inventory_lock before it calls
// inventory_next_id, because that call reads the highest id and reserves nothing.
std::string sql_optional_bytes(const std::optional<std::string>& v) {
  return v ? sql_bytes(*v) : "NULL";
}

template <typename T>
std::string sql_optional_number(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "NULL";
}

// The length comes from the client library, not from a terminator, so a value with zero bytes
// inside survives. SQL NULL becomes nullopt and stays distinct from an empty string.
std::optional<std::string> db_text(const MYSQL_ROW row, const unsigned long* lengths, int i) {
  if (row[i] == nullptr) return std::nullopt;
  return std::string(row[i], lengths[i]);
}

// NULL reads as 0, so a column where the two differ needs its own NULL check first, as if_index
// and if_type have.
long long db_number(const MYSQL_ROW row, int i) {
  return row[i] != nullptr ? strtoll(row[i], nullptr, 10) : 0;
}

// The indexes follow the SELECT list of inventory_load; a column added or moved there must be
// changed here too.
InventoryRow db_inventory_row(const MYSQL_ROW row, const unsigned long* lengths) {
  InventoryRow r;
  r.id = static_cast<int32_t>(db_number(row, 0));
  r.speed = db_number(row, 1);
  r.description = db_text(row, lengths, 2).value_or("");
  if (row[3] != nullptr) r.if_index = static_cast<uint32_t>(db_number(row, 3));
  r.if_name = db_text(row, lengths, 4);
  r.if_descr = db_text(row, lengths, 5);
  r.if_alias = db_text(row, lengths, 6);
  if (row[7] != nullptr) r.if_type = static_cast<int32_t>(db_number(row, 7));
  r.polled = static_cast<int>(db_number(row, 8));
  return r;
}

// Runs a query and returns its stored result, or nullptr after a message.
MysqlResultPtr db_select(MYSQL* conn, const std::string& statement) {
  if (inventory_exec(conn, statement) != 0) return nullptr;
  // A null result also comes back for a statement that yields no result set, so only queries that
  // return rows belong here.
  MysqlResultPtr result(mysql_store_result(conn));
  if (!result) fprintf(stderr, "kelpdiscover: database: %s\n", mysql_error(conn));
  return result;
}

std::string db_row_values(const InventoryRow& r) {
  // Leaves out id, agent and the timestamps, so the same text fits both INSERT ... SET and UPDATE
  // ... SET.
  return "speed = " + std::to_string(r.speed) + ", description = " + sql_bytes(r.description) +
         ", if_index = " + sql_optional_number(r.if_index) +
         ", if_name = " + sql_optional_bytes(r.if_name) +
         ", if_descr = " + sql_optional_bytes(r.if_descr) +
         ", if_alias = " + sql_optional_bytes(r.if_alias) +
         ", if_type = " + sql_optional_number(r.if_type) + ", polled = " + std::to_string(r.polled);
}

}  // namespace

std::string sql_bytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  out.reserve(bytes.size() * 2 + 3);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index before kHex. As
    // unsigned it gives 14 and 9, hence "E9".
    const unsigned char b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  out += '\'';
  return out;
}

std::string agent_statement(const std::string& agent, const SystemGroup& system) {
  // The update branch needs a unique key on the agent column; without one each run would add
  // another row.
  return "INSERT INTO " + sql_identifier(kAgentTable) +
         " (agent, sys_name, sys_descr, sys_uptime, seen) VALUES (" + sql_bytes(agent) + ", " +
         sql_optional_bytes(system.name) + ", " + sql_optional_bytes(system.descr) + ", " +
         sql_optional_number(system.uptime) +
         ", NOW()) ON DUPLICATE KEY UPDATE sys_name = VALUES(sys_name), sys_descr = "
         "VALUES(sys_descr), sys_uptime = VALUES(sys_uptime), seen = VALUES(seen)";
}

int agent_table_exists(MYSQL* conn) {
  MysqlResultPtr result = db_select(conn, std::string("SHOW TABLES LIKE '") + kAgentTable + "'");
  if (!result) return -1;
  return mysql_num_rows(result.get()) > 0 ? 1 : 0;
}

std::string admin_status_sql(int32_t walked) {
  return walked >= 1 && walked <= 3 ? std::to_string(walked) : "NULL";
}

int admin_column_exists(MYSQL* conn) {
  MysqlResultPtr result =
      db_select(conn, std::string("SHOW COLUMNS FROM interface LIKE '") + kAdminColumn + "'");
  if (!result) return -1;
  return mysql_num_rows(result.get()) > 0 ? 1 : 0;
}

int inventory_exec(MYSQL* conn, const std::string& statement) {
  if (db_calls.query(conn, statement.data(), statement.size()) == 0) return 0;
  fprintf(stderr, "kelpdiscover: database: %s\n", mysql_error(conn));
  return -1;
}

int inventory_load(MYSQL* conn, const std::string& agent, std::vector<InventoryRow>* rows) {
  rows->clear();
  MysqlResultPtr result = db_select(
      conn,
      "SELECT id, speed, description, if_index, if_name, if_descr, if_alias, if_type, polled "
      "FROM interface WHERE agent = " +
          sql_bytes(agent) + " ORDER BY id");
  if (!result) return -1;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    // The lengths belong to the row fetched last, so they are asked for after each fetch and used
    // before the next.
    rows->push_back(db_inventory_row(row, mysql_fetch_lengths(result.get())));
  }
  return 0;
}

int inventory_next_id(MYSQL* conn, int64_t* next_id) {
  // MAX over an empty table is NULL; COALESCE makes it 0, so the first id is 1.
  MysqlResultPtr result = db_select(conn, "SELECT COALESCE(MAX(id), 0) + 1 FROM interface");
  if (!result) return -1;
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (row == nullptr || row[0] == nullptr) return -1;
  *next_id = strtoll(row[0], nullptr, 10);
  return 0;
}

int inventory_lock(MYSQL* conn) {
  // GET_LOCK gives 1 when taken, 0 on timeout and NULL on an error; only 1 counts as success. The
  // lock belongs to this connection and ends with it, so the same connection must stay open until
  // the writes are done.
  MysqlResultPtr result = db_select(conn, "SELECT GET_LOCK(" + sql_bytes(kInventoryLock) + ", " +
                                              std::to_string(kInventoryLockSeconds) + ")");
  if (!result) return -1;
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (row != nullptr && row[0] != nullptr && row[0][0] == '1') return 0;
  fprintf(stderr, "kelpdiscover: database: another kelpdiscover holds the lock\n");
  return -1;
}

int inventory_create_tables(MYSQL* conn, const std::vector<std::string>& tables) {
  for (const std::string& table : tables) {
    // CREATE TABLE commits implicitly in MySQL, so this has to run before the transaction starts,
    // and a later ROLLBACK leaves the new tables in place.
    if (inventory_exec(conn, "CREATE TABLE IF NOT EXISTS " + sql_identifier(table) + " LIKE " +
                                 sql_identifier(kTemplateTable)) != 0) {
      return -1;
    }
  }
  return 0;
}

std::vector<std::string> inventory_statements(const std::string& agent, const InventoryPlan& plan,
                                              bool admin_column) {
  std::vector<std::string> out;
  for (const InventoryEntry& e : plan.entries) {
    const std::string id = std::to_string(e.row.id);
    std::string values = db_row_values(e.row);
    if (admin_column) {
      values += std::string(", ") + kAdminColumn + " = " + admin_status_sql(e.walked.admin_status);
    }
    // No earlier row means the planned id is new: first_seen is set here and never touched by the
    // UPDATE below.
    if (!e.before) {
      out.push_back("INSERT INTO interface SET id = " + id + ", agent = " + sql_bytes(agent) +
                    ", " + values + ", first_seen = NOW(), last_seen = NOW()");
    } else {
      out.push_back("UPDATE interface SET " + values + ", last_seen = NOW() WHERE id = " + id +
                    " AND agent = " + sql_bytes(agent));
    }
  }
  for (size_t i = 0; i < plan.gone.size(); ++i) {
    // gone_polled runs parallel to gone, index for index. A row already at 0 needs no statement,
    // and last_seen keeps the time it was last found.
    if (plan.gone_polled[i] == 0) continue;
    out.push_back("UPDATE interface SET polled = 0 WHERE id = " + std::to_string(plan.gone[i].id) +
                  " AND agent = " + sql_bytes(agent));
  }
  return out;
}
