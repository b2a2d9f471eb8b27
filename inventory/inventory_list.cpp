// Inventory list: the query, the reading of its rows and their JSON document.
#include "inventory/inventory_list.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/db_session.h"
#include "common/diag.h"
#include "inventory/json_text.h"

namespace {

// The statement with its WHERE clause (or none) and its row limit.
constexpr const char* kInventoryQuery =
    "SELECT `id`, `agent`, COALESCE(`if_name`, `if_descr`), `if_alias`, `description`, "
    "`speed`, `polled` FROM `interface`%s ORDER BY `agent` IS NULL, `agent`, `if_index`, `id` "
    "LIMIT %zu";

// Builds the SELECT, reads its result into an InventoryList and writes that list as JSON. The
// three public functions are used in that order, and `truncated` travels with the rows:
// inventory_read sets it at the row limit, inventory_json adds its own byte limit. A NULL text
// stays an empty optional from the row to the document, where it becomes null.
int fits(int written, size_t size) { return written >= 0 && static_cast<size_t>(written) < size; }

std::optional<std::string> inventory_text(const char* value, unsigned long length) {
  if (value == nullptr) return std::nullopt;
  // The length comes from the server's count and not from a terminator, so a zero byte within the
  // text is kept.
  return std::string(value, length < kInventoryFieldBytes ? length : kInventoryFieldBytes);
}

InventoryRow inventory_row(MYSQL_ROW row, const unsigned long* lengths) {
  // The indexes follow the column order of kInventoryQuery; a change to the SELECT list has to be
  // made here as well.
  InventoryRow r;
  r.id = row[0] != nullptr ? strtoll(row[0], nullptr, 10) : 0;
  r.agent = inventory_text(row[1], lengths[1]);
  r.name = inventory_text(row[2], lengths[2]);
  r.alias = inventory_text(row[3], lengths[3]);
  // Unlike the other texts, a NULL description becomes an empty string.
  r.description = inventory_text(row[4], lengths[4]).value_or("");
  r.speed = row[5] != nullptr ? strtoll(row[5], nullptr, 10) : 0;
  r.polled = row[6] != nullptr && strtoll(row[6], nullptr, 10) != 0;
  return r;
}

void inventory_append_text(std::string* out, const char* key,
                           const std::optional<std::string>& text) {
  out->append(",\"").append(key).append("\":");
  if (text)
    json_append_string(out, *text);
  else
    out->append("null");
}

std::string inventory_row_json(const InventoryRow& r) {
  std::string out = "{\"id\":" + std::to_string(r.id);
  inventory_append_text(&out, "agent", r.agent);
  inventory_append_text(&out, "name", r.name);
  inventory_append_text(&out, "alias", r.alias);
  inventory_append_text(&out, "description", r.description);
  out += ",\"speed\":" + std::to_string(r.speed);
  out += r.polled ? ",\"polled\":true}" : ",\"polled\":false}";
  return out;
}

}  // namespace

int inventory_query(char* out, size_t size, bool by_id, int32_t id) {
  // Room for the longest clause: 14 characters of text, 11 for -2147483648 and the terminator make
  // 26.
  char where[32] = "";
  if (by_id) snprintf(where, sizeof where, " WHERE `id` = %" PRId32, id);
  // snprintf returns the length the whole statement needs, so a result equal to `size` already
  // means it was cut. The limit asks for 10001 rows.
  return fits(snprintf(out, size, kInventoryQuery, where, kInventoryMaxRows + 1), size) ? 0 : -1;
}

int inventory_read(const char* query, MYSQL* conn, InventoryList* list) {
  MysqlResultPtr result;
  // A failed query and a failed store both leave `result` empty, so one check reports either.
  if (db_query(query, conn)) result.reset(mysql_store_result(conn));
  if (!result) {
    fprintf(stderr, "** Inventory query failed: %s\n", mysql_error(conn));
    return -1;
  }
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    // With exactly 10000 rows the loop ends by itself and the list is whole; a fetched row number
    // 10001 only sets the flag and is dropped.
    if (list->rows.size() == kInventoryMaxRows) {
      list->truncated = true;
      break;
    }
    // The lengths belong to the row fetched last, so they are taken before the next fetch.
    list->rows.push_back(inventory_row(row, mysql_fetch_lengths(result.get())));
  }
  return 0;
}

std::string inventory_json(const InventoryList& list) {
  std::string out = "{\"interfaces\":[";
  bool truncated = list.truncated;
  bool first = true;
  for (const InventoryRow& r : list.rows) {
    std::string row = inventory_row_json(r);
    // The extra byte is for the comma; the closing text is added on top of this bound. The first
    // row that does not fit ends the list, even if a later one were shorter, so the output is an
    // unbroken start of the ordering.
    if (out.size() + row.size() + 1 > kInventoryMaxBytes) {
      truncated = true;
      break;
    }
    if (!first) out += ',';
    out += row;
    first = false;
  }
  out += truncated ? "],\"truncated\":true}" : "],\"truncated\":false}";
  return out;
}
