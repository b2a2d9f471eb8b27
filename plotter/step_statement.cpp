// Step rows by a prepared statement: the step range query's columns bound to
// numbers (the sums to their decimal text) and read into a sample list.
#include "plotter/step_statement.h"

#include <cstdint>
#include <cstring>

#include "common/db_calls.h"
#include "common/db_session.h"
#include "common/diag.h"

namespace {

// A DECIMAL's text: up to 65 digits, a sign and a point.
constexpr size_t kStepSumText = 96;

// The bound columns of one fetched row.
struct StepBuffers {
  char sum[kStepSumText];
  char rated_counter[kStepSumText];
  unsigned long sum_length, rated_counter_length;
  long long last_time;
  unsigned long long rated_seconds, rated;
  double rate_sum, rate_max, rate_last;
  my_bool is_null[kStepQueryColumnCount];
};

void step_bind(MYSQL_BIND* b, enum_field_types type, void* buffer, unsigned long size,
               my_bool* is_null) {
  b->buffer_type = type;
  b->buffer = buffer;
  b->buffer_length = size;
  b->is_null = is_null;
}

// The result binding of the StepQueryColumn columns into `buf`.
void step_bind_columns(MYSQL_BIND* binds, StepBuffers* buf) {
  memset(binds, 0, sizeof(MYSQL_BIND) * kStepQueryColumnCount);
  my_bool* n = buf->is_null;
  step_bind(&binds[kQuerySum], MYSQL_TYPE_STRING, buf->sum, kStepSumText - 1, &n[kQuerySum]);
  binds[kQuerySum].length = &buf->sum_length;
  step_bind(&binds[kQueryLastTime], MYSQL_TYPE_LONGLONG, &buf->last_time, 0, &n[kQueryLastTime]);
  step_bind(&binds[kQueryRatedCounter], MYSQL_TYPE_STRING, buf->rated_counter, kStepSumText - 1,
            &n[kQueryRatedCounter]);
  binds[kQueryRatedCounter].length = &buf->rated_counter_length;
  step_bind(&binds[kQueryRatedSeconds], MYSQL_TYPE_LONGLONG, &buf->rated_seconds, 0,
            &n[kQueryRatedSeconds]);
  binds[kQueryRatedSeconds].is_unsigned = 1;
  step_bind(&binds[kQueryRated], MYSQL_TYPE_LONGLONG, &buf->rated, 0, &n[kQueryRated]);
  binds[kQueryRated].is_unsigned = 1;
  step_bind(&binds[kQueryRateSum], MYSQL_TYPE_DOUBLE, &buf->rate_sum, 0, &n[kQueryRateSum]);
  step_bind(&binds[kQueryRateMax], MYSQL_TYPE_DOUBLE, &buf->rate_max, 0, &n[kQueryRateMax]);
  step_bind(&binds[kQueryRateLast], MYSQL_TYPE_DOUBLE, &buf->rate_last, 0, &n[kQueryRateLast]);
}

// A bound sum's text, terminated; null for NULL (as the text protocol gives it).
const char* step_sum_text(char* text, unsigned long length, my_bool is_null) {
  if (is_null) return nullptr;
  text[length < kStepSumText - 1 ? length : kStepSumText - 1] = '\0';
  return text;
}

// The fetched row as the text protocol's reader sees it: each NULL as 0.
StepValues step_fetched_values(StepBuffers* buf) {
  const my_bool* n = buf->is_null;
  StepValues v{};
  v.sum = step_sum_text(buf->sum, buf->sum_length, n[kQuerySum]);
  v.rated_counter =
      step_sum_text(buf->rated_counter, buf->rated_counter_length, n[kQueryRatedCounter]);
  v.rated_seconds = n[kQueryRatedSeconds] ? 0 : static_cast<double>(buf->rated_seconds);
  v.rated = n[kQueryRated] ? 0 : buf->rated;
  v.rate_sum = n[kQueryRateSum] ? 0 : buf->rate_sum;
  v.rate_max = n[kQueryRateMax] ? 0 : buf->rate_max;
  v.has_rate_last = !n[kQueryRateLast];
  v.rate_last = n[kQueryRateLast] ? 0 : buf->rate_last;
  return v;
}

// Prepares, runs and stores `query` with its columns bound to `buf`; 0 when
// its rows can be fetched.
int step_statement_run(MYSQL_STMT* stmt, const char* query, MYSQL_BIND* binds, StepBuffers* buf) {
  if (mysql_stmt_prepare(stmt, query, strlen(query)) != 0) return -1;
  if (mysql_stmt_field_count(stmt) != kStepQueryColumnCount) return -1;
  if (db_calls.stmt_execute(stmt) != 0) return -1;
  step_bind_columns(binds, buf);
  if (mysql_stmt_bind_result(stmt, binds) != 0) return -1;
  return mysql_stmt_store_result(stmt) == 0 ? 0 : -1;
}

}  // namespace

int step_statement_populate(const char* query, MYSQL* conn, DataPoint** head,
                            const PlotSettings& settings, PlotTotals* totals,
                            StepFigures* figures) {
  MysqlStmtPtr stmt(mysql_stmt_init(conn));
  if (!stmt) return kStepStatementNotRun;
  MYSQL_BIND binds[kStepQueryColumnCount];
  StepBuffers buf{};
  if (step_statement_run(stmt.get(), query, binds, &buf) != 0) return kStepStatementNotRun;
  diag(2, "Populating (%s).\n", "populate");
  diag(3, "  Query String: %s\n", query);
  diag(1, "  Retrieved %llu rows.\n",
       static_cast<unsigned long long>(mysql_stmt_num_rows(stmt.get())));
  PopulateList list = populate_list(head, settings, totals);
  int rc;
  while ((rc = mysql_stmt_fetch(stmt.get())) == 0 || rc == MYSQL_DATA_TRUNCATED) {
    const StepValues v = step_fetched_values(&buf);
    DataPoint* p = populate_node();
    p->counter = read_counter(v.sum);
    p->timestamp = buf.is_null[kQueryLastTime] ? 0 : static_cast<int32_t>(buf.last_time);
    p->next = nullptr;
    p->rate = step_values_add(figures, v);
    populate_link(p, &list);
  }
  return populate_finish(list);
}
