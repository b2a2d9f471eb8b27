// Sample retrieval: the rows of one table and interface id read into a sample
// list, the interface speed, and the list dump.
#include "plotter/retrieval.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/config.h"
#include "common/db_calls.h"
#include "common/db_session.h"
#include "common/diag.h"

namespace {

// Samples live until the process ends; they are handed out from chunks, and
// the chunks are released one after another (no recursion) at exit.
constexpr size_t kChunkNodes = 1024;

// Value-initialising the chunk zeroes all its nodes, so new_datapoint can hand one out without
// clearing it. A chunk stays at its address while the store grows, which keeps earlier DataPoint
// pointers and their links valid.
struct SampleChunk {
  std::unique_ptr<SampleChunk> older;
  // Index of the next node to hand out; at kChunkNodes the chunk is full.
  size_t used = 0;
  DataPoint nodes[kChunkNodes] = {};
};

struct SampleStore {
  std::unique_ptr<SampleChunk> newest;
  // Each pass detaches `older` before the old newest chunk is deleted, so a chunk is destroyed
  // with nothing behind it and stack depth does not grow with the number of samples.
  ~SampleStore() {
    while (newest) newest = std::move(newest->older);
  }
};

SampleStore sample_store;

// a - b without signed overflow.
int64_t wrap_sub(int64_t a, int64_t b) {
  // Unsigned subtraction wraps modulo 2^64, so INT64_MIN - 1 gives INT64_MAX here instead of
  // undefined behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

DataPoint* list_tail(DataPoint* head) {
  while (head != nullptr && head->next != nullptr) head = head->next;
  return head;
}

// The first node of a list fixes the time origin.
void first_sample_origin(const DataPoint* p, const PlotSettings& settings, PlotTotals* totals) {
  // Without scalex the axis starts at the requested begin, whatever the time of the first row.
  if (!settings.scalex) {
    totals->timeoffset = settings.begin;
    return;
  }
  const uint64_t ts = static_cast<uint64_t>(p->timestamp);
  // The origin only moves to an earlier time, and never to begin or before it. With begin 1000 and
  // timeoffset 5000, a list starting at 1300 sets 1300; a later list starting at 1200 then sets
  // 1200, while one starting at 1400 changes nothing.
  if (static_cast<uint64_t>(settings.begin) < ts &&
      ts <= static_cast<uint64_t>(totals->timeoffset)) {
    totals->timeoffset = p->timestamp;
  }
}

// snprintf returns the length it needed without the terminator, so a result equal to `size` was
// already cut: 511 fits in 512 bytes, 512 does not.
int fits(int written, size_t size) { return written >= 0 && static_cast<size_t>(written) < size; }

}  // namespace

DataPoint* (*datapoint_alloc)() = new_datapoint;

DataPoint* new_datapoint() {
  // A chunk is added on the first call and again when the newest one is full, so node 1025 opens
  // the second chunk.
  if (!sample_store.newest || sample_store.newest->used == kChunkNodes) {
    // The nothrow form turns exhausted memory into a null return; the store is still unchanged at
    // that point.
    std::unique_ptr<SampleChunk> chunk(new (std::nothrow) SampleChunk());
    if (!chunk) return nullptr;
    // The current chunk must move into `older` before the new one takes its place. Assigning to
    // `newest` first would delete the chunk whose nodes are still linked into lists.
    chunk->older = std::move(sample_store.newest);
    sample_store.newest = std::move(chunk);
  }
  return &sample_store.newest->nodes[sample_store.newest->used++];
}

int64_t read_counter(const char* text) {
  if (text == nullptr) return 0;
  // Parsing stops at the first character that is no digit of the detected base: "0x1F" reads as
  // 31, "010" as 8 and "12.5" as 12.
  return strtoll(text, nullptr, 0);  // 0x hex, 0 octal, saturating
}

int64_t read_timestamp(const char* text) {
  if (text == nullptr) return 0;
  // strtol stops at a decimal point, so the fraction of a time stamp such as "1300.250" is
  // dropped.
  return static_cast<int32_t>(strtol(text, nullptr, 10));
}

int range_query(char* out, size_t size, const char* table, int32_t iid, int64_t begin,
                int64_t end) {
  const std::string name = sql_identifier(table);
  // begin is excluded and end included, so adjoining spans share no row: with begin 1000 and end
  // 1300, a row at 1300 is read and one at 1000 is not.
  int n = snprintf(out, size,
                   "SELECT `counter`, UNIX_TIMESTAMP(`dtime`) FROM %s WHERE "
                   "`dtime` > FROM_UNIXTIME(%lld) AND `dtime` <= FROM_UNIXTIME(%lld) AND "
                   "`id`=%d ORDER BY `dtime` ASC",
                   name.c_str(), static_cast<long long>(begin), static_cast<long long>(end), iid);
  return fits(n, size) ? 0 : -1;
}

int last_row_query(char* out, size_t size, const char* table, int32_t iid) {
  const std::string name = sql_identifier(table);
  int n = snprintf(out, size,
                   "SELECT `counter`, UNIX_TIMESTAMP(`dtime`) FROM %s WHERE `id`=%d "
                   "ORDER BY `dtime` DESC LIMIT 1",
                   name.c_str(), iid);
  return fits(n, size) ? 0 : -1;
}

int series_in_span(const DataPoint* list, int64_t begin, int64_t end) {
  for (const DataPoint* p = list; p != nullptr; p = p->next)
    if (p->timestamp > begin && p->timestamp <= end) return 1;
  return 0;
}

int populate(const char* query, MYSQL* conn, DataPoint** head, const PlotSettings& settings,
             PlotTotals* totals) {
  return populate_rows(query, conn, head, settings, totals, nullptr, nullptr);
}

// Callers use the node without a null check, because a failed allocation does not return from
// here.
DataPoint* populate_node() {
  DataPoint* p = datapoint_alloc();
  if (p == nullptr) {
    fprintf(diag_stream, "  Fatal malloc error in populate.\n");
    fflush(diag_stream);
    exit(-1);
  }
  return p;
}

void populate_link(DataPoint* p, PopulateList* list) {
  p->next = nullptr;
  list->totals->datapoints++;
  // Only a list that was empty fixes the origin; appending to one that already has nodes leaves
  // timeoffset alone. In the other branch `tail` is not null, since populate_list found it or an
  // earlier call here set it.
  if (*list->head == nullptr) {
    *list->head = p;
    first_sample_origin(p, *list->settings, list->totals);
  } else {
    list->tail->next = p;
  }
  list->tail = p;
}

PopulateList populate_list(DataPoint** head, const PlotSettings& settings, PlotTotals* totals) {
  // The tail is searched once, so each later append takes constant time. Settings and totals are
  // kept as pointers and must outlive the returned record.
  return PopulateList{head, list_tail(*head), &settings, totals};
}

int populate_finish(const PopulateList& list) {
  const PlotSettings& settings = *list.settings;
  PlotTotals* totals = list.totals;
  // The test is on the whole list, not on the rows just read: a query without rows still succeeds
  // when the list already held nodes.
  if (*list.head == nullptr) {
    diag(3, "  No Data Points %ld in %ld Seconds.\n", static_cast<long>(totals->datapoints),
         static_cast<long>(wrap_sub(totals->end, settings.begin)));
    return -1;
  }
  // With scalex the axis ends at the last appended row instead of the requested end.
  if (settings.scalex) totals->end = list.tail->timestamp;
  diag(3, "  %ld Data Points in %ld Seconds.\n", static_cast<long>(totals->datapoints),
       static_cast<long>(wrap_sub(totals->end, totals->timeoffset)));
  // A success never reads as a failure, even past 2^31 rows.
  const int32_t count = static_cast<int32_t>(totals->datapoints);
  // A count of 2^31 turns negative in the cast and is returned as INT_MAX, which callers testing
  // for a value below 0 still take as success.
  return count > 0 ? count : INT_MAX;
}

int populate_rows(const char* query, MYSQL* conn, DataPoint** head, const PlotSettings& settings,
                  PlotTotals* totals, PopulateHook hook, void* context) {
  diag(2, "Populating (%s).\n", "populate");
  diag(3, "  Query String: %s\n", query);
  if (db_calls.query(conn, query, strlen(query)) != 0) {
    fprintf(diag_stream, "  Query error.\n");
    return -1;
  }
  // Storing the whole result on the client makes the row count below right before the first fetch.
  // The owning pointer frees it on every return path.
  MysqlResultPtr result(mysql_store_result(conn));
  if (!result) {
    fprintf(diag_stream, "  Retrieval error.\n");
    return -1;
  }
  diag(1, "  Retrieved %llu rows.\n",
       static_cast<unsigned long long>(mysql_num_rows(result.get())));
  PopulateList list = populate_list(head, settings, totals);
  MYSQL_ROW row;
  while ((row = mysql_fetch_row(result.get())) != nullptr) {
    DataPoint* p = populate_node();
    p->counter = read_counter(row[0]);
    p->timestamp = read_timestamp(mysql_num_fields(result.get()) > 1 ? row[1] : nullptr);
    p->next = nullptr;
    // The hook runs before the node is linked, with counter and time stamp already set, so it can
    // add to them or replace them.
    if (hook != nullptr) hook(p, row, mysql_num_fields(result.get()), context);
    populate_link(p, &list);
  }
  return populate_finish(list);
}

int64_t intSpeed(MYSQL* conn, int32_t iid) {
  diag(2, "Fetching interface speed (%s).\n", "intSpeed");
  char query[kSpeedQuerySize];
  snprintf(query, sizeof query, "SELECT `speed` FROM `interface` WHERE `id`=%d", iid);
  diag(3, "Query String: %s\n", query);
  if (db_calls.query(conn, query, strlen(query)) != 0) {
    fprintf(diag_stream, "Query error.\n");
    return -1;
  }
  MysqlResultPtr result(mysql_store_result(conn));
  if (!result) {
    fprintf(diag_stream, "Retrieval error.\n");
    return -1;
  }
  MYSQL_ROW row = mysql_fetch_row(result.get());
  // No row and a NULL speed both give -1, whereas a stored speed of 0 is returned as 0.
  if (row == nullptr || row[0] == nullptr) {
    diag(1, "No speed for interface %d.\n", iid);
    return -1;
  }
  return read_counter(row[0]);
}

void dump_series(const DataPoint* list) {
  fprintf(diag_stream, "Dumping data:\n");
  int pos = 1;
  for (const DataPoint* p = list; p != nullptr; p = p->next, pos++) {
    fprintf(diag_stream, "  [%d] Count: %lld TS: %ld Rate: %2.3f X: %d Y: %d\n", pos,
            static_cast<long long>(p->counter), static_cast<long>(p->timestamp), p->rate, p->x,
            p->y);
  }
}
