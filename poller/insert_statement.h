// Multi-row INSERT statements: the text of one bounded statement that stores
// several rows of one table, as the asynchronous engine's writer sends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One row of a data table: interface id, the time of the insert, the value.
struct InsertRow {
  int32_t interface_id = 0;
  uint64_t value = 0;
};

// Writes into *out "INSERT INTO `table` VALUES (id, NOW(), value),..." for the
// first rows of `rows` (`count` of them): as many as fit into `max_bytes`
// characters, and at most `max_rows`. The table name is backquoted with every
// backquote doubled. Returns the number of rows in the statement; 0 (and *out
// empty) when there is no row or not even one fits.
size_t build_insert(std::string_view table, const InsertRow* rows, size_t count, size_t max_rows,
                    size_t max_bytes, std::string* out);
