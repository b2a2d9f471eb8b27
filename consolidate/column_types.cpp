// Column types of the data tables and the step tables, checked from the catalogue.
#include "consolidate/column_types.h"

#include <cstddef>

namespace {

// Judges tables by their column descriptions. data_table_mismatch compares a table with the three
// expected data columns and returns the first difference as text, or "" for a match.
// step_sum_limits turns the types of the two sum columns into the largest values they hold, and
// first_step_over looks for a step beyond them.
struct WantedColumn {
  const char* name;
  const char* data_type;
  bool is_unsigned;
  const char* shown;  // as a message names the wanted type
};
constexpr WantedColumn kDataColumns[] = {
    {"id", "int", false, "int"},
    {"dtime", "datetime", false, "datetime"},
    {"counter", "bigint", true, "bigint unsigned"},
};

bool column_unsigned(const TableColumn& c) {
  return c.column_type.find("unsigned") != std::string::npos;
}

const TableColumn* column_named(const std::vector<TableColumn>& columns, const char* name) {
  for (const TableColumn& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

// 10^digits - 1, or kStepSumMax when that is larger.
StepSum column_nines(int digits) {
  StepSum v = 0;
  for (int i = 0; i < digits; i++) {
    // Stops before v * 10 + 9 could wrap: 38 digits still fit a StepSum, while 39 nines exceed it
    // and give kStepSumMax.
    if (v > (kStepSumMax - 9) / 10) return kStepSumMax;
    v = v * 10 + 9;
  }
  return v;
}

}  // namespace

std::string data_table_mismatch(const std::vector<TableColumn>& columns) {
  if (columns.empty()) return "no such table";
  for (const WantedColumn& w : kDataColumns) {
    const TableColumn* c = column_named(columns, w.name);
    if (c == nullptr) return std::string("no column `") + w.name + "`";
    if (c->data_type != w.data_type || column_unsigned(*c) != w.is_unsigned)
      return std::string("column `") + w.name + "` is " + c->column_type + ", not " + w.shown;
  }
  // The wanted columns were all found above, so a different count means extra ones. Column order
  // is not checked.
  if (columns.size() != std::size(kDataColumns))
    return "columns other than `id`, `dtime`, `counter`";
  return "";
}

StepSum column_capacity(const TableColumn& c) {
  const bool u = column_unsigned(c);
  const struct {
    const char* type;
    int bits;  // of the unsigned form
  } integers[] = {{"tinyint", 8}, {"smallint", 16}, {"mediumint", 24}, {"int", 32}, {"bigint", 64}};
  // A signed type loses one bit: int gives 2^31 - 1, int unsigned 2^32 - 1. The shift is done in
  // StepSum because 64 bits would overflow a 64-bit type.
  for (const auto& t : integers)
    if (c.data_type == t.type) return (StepSum{1} << (u ? t.bits : t.bits - 1)) - 1;
  if (c.data_type == "decimal" && c.scale == 0 && c.precision > 0) return column_nines(c.precision);
  // Any other type counts as holding nothing, so every sum above 0 is over its limit.
  return 0;
}

StepSumLimits step_sum_limits(const std::vector<TableColumn>& columns) {
  StepSumLimits out;
  if (const TableColumn* c = column_named(columns, "sum_counter"))
    out.sum_counter = column_capacity(*c);
  if (const TableColumn* c = column_named(columns, "rated_counter"))
    out.rated_counter = column_capacity(*c);
  return out;
}

// A sum equal to its limit still fits. The pointer refers into `steps`.
const StepRecord* first_step_over(const std::vector<StepRecord>& steps,
                                  const StepSumLimits& limits) {
  for (const StepRecord& s : steps)
    if (s.sum_counter > limits.sum_counter || s.rated_counter > limits.rated_counter) return &s;
  return nullptr;
}
