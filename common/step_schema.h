// Step schema: the step tables kelpconsolidate writes and the plotter reads,
// their database and table names, their columns and the decimal sums they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// A sum of counters: exact for every step, 2^32 rows of 2^64 - 1 at most
// (the step tables declare these columns DECIMAL(39,0)).
using StepSum = unsigned __int128;

// The largest StepSum.
constexpr StepSum kStepSumMax = ~StepSum{0};

// The decimal digits of `v`.
std::string step_sum_text(StepSum v);

// Reads decimal digits only (a column's text); returns 0 with *v set, -1 for
// anything else (empty, a sign, a point, a value past kStepSumMax).
int parse_step_sum(const char* text, StepSum* v);

// The step lengths kept, finest first, and the suffix of their table names.
struct StepLevel {
  int64_t length;
  const char* suffix;
};
constexpr StepLevel kStepLevels[] = {{3600, "_hour"}, {86400, "_day"}};
constexpr int kStepLevelCount = 2;
constexpr const char* kStepsDatabaseSuffix = "_steps";
constexpr size_t kMaxTableNameSize = 64;  // the server's limit for a database or table name

// The qualified name `<database>_steps`.`<table><suffix>` of a step table; ""
// when either name would be longer than the server allows.
std::string step_table_name(const std::string& database, const std::string& table,
                            const char* suffix);

// The columns of a step table, in their order.
enum class StepColumn {
  kId,
  kStep,
  kNrows,
  kSumCounter,
  kFirstTime,
  kLastTime,
  kRated,
  kRatedCounter,
  kRatedSeconds,
  kRateSum,
  kRateMax,
  kRateLast,
};

// The name of column `c`, e.g. "sum_counter".
const char* step_column_name(StepColumn c);

// The position of column `c` in a row of every column (step_columns_all).
constexpr int step_column_index(StepColumn c) { return static_cast<int>(c); }

// The quoted names of `columns` joined by ", ", e.g. "`id`, `step`".
std::string step_column_list(std::initializer_list<StepColumn> columns);

// Every column of a step table, for a SELECT or an INSERT.
std::string step_columns_all();

// The statement that makes the step table `qualified` when it is missing.
std::string create_step_table_sql(const std::string& qualified);
