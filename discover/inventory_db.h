// Inventory in the database: the agent's rows of the `interface` table read,
// the plan's rows written, the data tables created, and the lock that keeps
// two runs from giving out the same ids. Every agent byte reaches SQL only as
// a hexadecimal literal (sql_bytes); identifiers go through sql_identifier.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discover/interface_walk.h"
#include "discover/inventory.h"

constexpr const char* kInventoryLock = "kelpdiscover";  // GET_LOCK name
constexpr int kInventoryLockSeconds = 30;
constexpr const char* kTemplateTable = "traffic";  // shape of every data table

// `bytes` as the SQL literal X'..' (two hex digits per byte): any bytes, no
// quote, no escape, no character set.
std::string sql_bytes(std::string_view bytes);

// Runs `statement`; returns 0, or -1 after "kelpdiscover: database: ..." on stderr.
int inventory_exec(MYSQL* conn, const std::string& statement);

// Reads the rows of `agent` into *rows (id order). 0 or -1.
int inventory_load(MYSQL* conn, const std::string& agent, std::vector<InventoryRow>* rows);

// The first id above every id of the table (1 for an empty table). 0 or -1.
int inventory_next_id(MYSQL* conn, int64_t* next_id);

// Takes the run's lock (GET_LOCK, waiting kInventoryLockSeconds). 0 or -1.
int inventory_lock(MYSQL* conn);

// Creates each data table of `tables` that is missing, LIKE kTemplateTable. 0 or -1.
int inventory_create_tables(MYSQL* conn, const std::vector<std::string>& tables);

// The statements that bring the agent's rows to the plan: an INSERT per new
// row, an UPDATE per row found again (last_seen too) and per row gone that
// was polled. With `admin_column` (the inventory has kAdminColumn) the rows
// walked also get their ifAdminStatus there (admin_status_sql); a row gone
// keeps the one it had.
std::vector<std::string> inventory_statements(const std::string& agent, const InventoryPlan& plan,
                                              bool admin_column = false);

// ifAdminStatus at the last discovery, a nullable column of `interface` that
// inventories made before it do not have: kelpdiscover fills it only where
// the column is there, and every reader of `interface` names its columns.
constexpr const char* kAdminColumn = "if_admin_status";

// The column's SQL value of a walked ifAdminStatus: "1" up, "2" down, "3"
// testing; "NULL" for anything else (0: not sent, or a value IF-MIB has not).
std::string admin_status_sql(int32_t walked);

// 1 when table `interface` has kAdminColumn, 0 when not, -1 when the question failed.
int admin_column_exists(MYSQL* conn);

constexpr const char* kAgentTable = "agent";  // each agent's system group

// The upsert of `agent`'s system group into kAgentTable, `seen` NOW().
std::string agent_statement(const std::string& agent, const SystemGroup& system);

// 1 when the database has kAgentTable, 0 when not (a database made before it:
// the system group is then not kept), -1 when the question failed.
int agent_table_exists(MYSQL* conn);
