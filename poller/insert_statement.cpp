// Multi-row INSERT statements: the bounded text of one statement over one table.
#include "poller/insert_statement.h"

#include <cstdio>

#include "common/db_session.h"

namespace {

// The longest row, with a comma, an 11-character id and a 20-digit value, takes 43 characters and
// the terminating null.
constexpr size_t kRowTextSize = 64;  // "(%d, NOW(), %llu)" with its comma

}  // namespace

size_t build_insert(std::string_view table, const InsertRow* rows, size_t count, size_t max_rows,
                    size_t max_bytes, std::string* out) {
  out->clear();
  if (count == 0 || max_rows == 0) return 0;
  std::string text = "INSERT INTO " + sql_identifier(table) + " VALUES ";
  size_t taken = 0;
  while (taken < count && taken < max_rows) {
    char row[kRowTextSize];
    const int n =
        snprintf(row, sizeof row, "%s(%d, NOW(), %llu)", taken == 0 ? "" : ",",
                 rows[taken].interface_id, static_cast<unsigned long long>(rows[taken].value));
    if (n < 0 || static_cast<size_t>(n) >= sizeof row) break;
    // Checked before appending, so the text never passes max_bytes. Rows are taken from the front
    // without gaps: the return value is also the index of the first row left out.
    if (text.size() + static_cast<size_t>(n) > max_bytes) break;
    text.append(row, static_cast<size_t>(n));
    ++taken;
  }
  if (taken > 0) *out = std::move(text);
  return taken;
}
