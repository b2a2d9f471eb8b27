// Step schema: step table names and column lists, the table's definition and
// the decimal text of its sums.
#include "common/step_schema.h"

#include <iterator>

#include "common/db_session.h"

namespace {

// Every column in the order of StepColumn, with its definition.
struct ColumnDef {
  const char* name;
  const char* type;
};
constexpr ColumnDef kColumns[] = {
    {"id", "INT NOT NULL"},
    {"step", "BIGINT NOT NULL"},
    {"nrows", "INT UNSIGNED NOT NULL"},
    {"sum_counter", "DECIMAL(39,0) NOT NULL"},
    {"first_time", "BIGINT NOT NULL"},
    {"last_time", "BIGINT NOT NULL"},
    {"rated", "INT UNSIGNED NOT NULL"},
    {"rated_counter", "DECIMAL(39,0) NOT NULL"},
    {"rated_seconds", "BIGINT UNSIGNED NOT NULL"},
    {"rate_sum", "DOUBLE NOT NULL"},
    {"rate_max", "DOUBLE NOT NULL"},
    {"rate_last", "DOUBLE NULL"},
};
// Checks the count only. Two swapped entries would still compile, and step_column_name would then
// return the wrong name for both.
static_assert(std::size(kColumns) == static_cast<size_t>(StepColumn::kRateLast) + 1);

}  // namespace

std::string step_sum_text(StepSum v) {
  char digits[40];  // 2^128 - 1 has 39
  size_t n = 0;
  // The loop runs at least once, so that 0 gives "0". Digits come out lowest first: 120 is stored
  // as '0', '2', '1' and read backwards below.
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(std::make_reverse_iterator(digits + n), std::make_reverse_iterator(digits));
}

// *v is written only on success. Leading zeros are accepted in any number, since they leave the
// sum at 0.
int parse_step_sum(const char* text, StepSum* v) {
  if (text == nullptr || *text == '\0') return -1;
  StepSum out = 0;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') return -1;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // out x 10 + digit past kStepSumMax, without a 128-bit division per digit.
    constexpr StepSum kTenth = kStepSumMax / 10;
    constexpr unsigned kLastDigit = static_cast<unsigned>(kStepSumMax % 10);
    // Tested before the multiplication, which would wrap silently. kStepSumMax ends in 5, so once
    // `out` equals kTenth a 5 still fits and a 6 is refused.
    if (out > kTenth || (out == kTenth && digit > kLastDigit)) return -1;
    out = out * 10 + digit;
  }
  *v = out;
  return 0;
}

std::string step_table_name(const std::string& database, const std::string& table,
                            const char* suffix) {
  // The limit applies to the names with their suffixes but without quotes: "_steps" leaves 58
  // bytes for the database, "_hour" 59 for the table.
  const std::string name = table + suffix;
  const std::string db = database + kStepsDatabaseSuffix;
  if (name.size() > kMaxTableNameSize || db.size() > kMaxTableNameSize) return "";
  return sql_identifier(db) + "." + sql_identifier(name);
}

const char* step_column_name(StepColumn c) { return kColumns[static_cast<size_t>(c)].name; }

std::string step_column_list(std::initializer_list<StepColumn> columns) {
  std::string out;
  for (const StepColumn c : columns) {
    if (!out.empty()) out += ", ";
    out += std::string("`") + kColumns[static_cast<size_t>(c)].name + "`";
  }
  return out;
}

// The order is that of kColumns, which is what makes step_column_index valid for a row selected
// with this list.
std::string step_columns_all() {
  std::string out;
  for (const ColumnDef& c : kColumns) {
    if (!out.empty()) out += ", ";
    out += std::string("`") + c.name + "`";
  }
  return out;
}

// `qualified` goes in as it is, so it must already be quoted and not empty, as step_table_name
// returns it on success. An existing table is left unchanged, even if its columns differ.
std::string create_step_table_sql(const std::string& qualified) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + qualified + " (";
  for (const ColumnDef& c : kColumns) sql += std::string("`") + c.name + "` " + c.type + ", ";
  return sql + "PRIMARY KEY (`id`, `step`)) ENGINE=InnoDB";
}
