// Inventory list: the interface rows the web page lists, read from the table
// `interface` and written as one bounded JSON document.
#pragma once

#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr size_t kInventoryMaxRows = 10000;      // rows in one answer
constexpr size_t kInventoryMaxBytes = 4u << 20;  // JSON text of the rows in one answer
constexpr size_t kInventoryFieldBytes = 255;     // of each text, as the columns hold it

// One interface. The texts are the bytes stored (an agent's bytes for name and
// alias); a NULL column is an empty optional.
struct InventoryRow {
  int64_t id = 0;
  std::optional<std::string> agent;
  std::optional<std::string> name;   // ifName, else ifDescr
  std::optional<std::string> alias;  // ifAlias
  std::string description;           // the plotter's legend title
  int64_t speed = 0;                 // bits per second
  bool polled = false;               // the target list has its lines
};

// The rows of one answer and whether more rows were left out.
struct InventoryList {
  std::vector<InventoryRow> rows;
  bool truncated = false;
};

// The SELECT of every interface (`by_id` false) or of the one with `id`,
// ordered by agent (interfaces without one last), ifIndex and id, with one row
// more than kInventoryMaxRows so that a cut shows. Returns 0; -1 when it does
// not fit `size`.
int inventory_query(char* out, size_t size, bool by_id, int32_t id);

// Runs `query` and fills `list` (rows beyond kInventoryMaxRows set truncated;
// texts cut to kInventoryFieldBytes). Returns 0; -1 after "** Inventory query
// failed: ..." on standard error (the web server's error log).
int inventory_read(const char* query, MYSQL* conn, InventoryList* list);

// The JSON document of `list`: {"interfaces":[{"id":..,"agent":..,"name":..,
// "alias":..,"description":..,"speed":..,"polled":..},...],"truncated":..}.
// NULL texts are null. Rows that would take the text past kInventoryMaxBytes
// are left out and set truncated.
std::string inventory_json(const InventoryList& list);
