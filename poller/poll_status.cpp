// Poll status: each round's outcome per agent and per target, written into the
// Status_Table after the round in batched upserts, by a thread of its own.
#include "poller/poll_status.h"

#include <mysql.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/config.h"
#include "common/db_calls.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "poller/target_hash.h"

namespace {

constexpr long kErrstatMax = 255 - kOutcomeSnmpError;

// `bytes` as X'..' (or '' when empty): no quote, no escape, no character set.
std::string status_hex(std::string_view bytes) {
  if (bytes.empty()) return "''";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  out += '\'';
  return out;
}

std::string status_time(time_t t) {
  return t == 0 ? "NULL" : "FROM_UNIXTIME(" + std::to_string(static_cast<long long>(t)) + ")";
}

// One row's VALUES tuple: agent, tbl, oid, interface_id, outcome, error,
// since, polled, last_answer.
std::string status_tuple(const StatusRow& row, time_t round_time) {
  const Target* t = row.target;
  std::string out = "(" + status_hex(row.agent) + ",";
  out += t ? status_hex(t->table) + "," + status_hex(t->oid) + "," + std::to_string(t->interface_id)
           : std::string("'','',0");
  out += ",'" + std::string(outcome_word(row.code)) + "'," + status_hex(outcome_error(row.code));
  out += "," + status_time(round_time) + "," + status_time(round_time) + "," +
         status_time(row.last_answer) + ")";
  return out;
}

}  // namespace

uint8_t outcome_of_errstat(long errstat) {
  if (errstat < 1) errstat = 1;
  if (errstat > kErrstatMax) errstat = kErrstatMax;
  return static_cast<uint8_t>(kOutcomeSnmpError + errstat);
}

const char* outcome_word(uint8_t code) {
  switch (code) {
    case kOutcomeNone:
      return "";
    case kOutcomeAnswered:
      return "answered";
    case kOutcomeNoResponse:
      return "no response";
    default:
      return "error";
  }
}

std::string outcome_error(uint8_t code) {
  switch (code) {
    case kOutcomeNone:
    case kOutcomeAnswered:
    case kOutcomeNoResponse:
      return "";
    case kOutcomeBadDescriptor:
      return "Bad descriptor.";
    case kOutcomeBadOid:
      return "Unknown object identifier, not sent.";
    case kOutcomeOtherOid:
      return "The answer names another OID.";
    case kOutcomeMissing:
      return "The answer leaves the OID out.";
    case kOutcomeUnsuccessful:
      return "Unsuccessful.";
    case kOutcomeBadValue:
      return "The value is no number.";
    default:
      break;
  }
  if (code > kOutcomeSnmpError) return snmp_errstring(code - kOutcomeSnmpError);
  return "Unknown outcome.";
}

uint8_t agent_outcome(const std::vector<uint8_t>& codes) {
  uint8_t error = kOutcomeNone;
  bool silent = false;
  for (uint8_t c : codes) {
    if (c == kOutcomeAnswered) return c;
    if (c == kOutcomeNoResponse) silent = true;
    if (c > kOutcomeNoResponse && error == kOutcomeNone) error = c;
  }
  return silent ? static_cast<uint8_t>(kOutcomeNoResponse) : error;
}

std::vector<StatusRow> status_rows(const std::vector<const Target*>& targets, time_t round_time,
                                   time_t previous_time) {
  std::map<std::string_view, std::vector<uint8_t>> agents;
  std::vector<StatusRow> rows;
  for (const Target* t : targets) {
    if (t->outcome == kOutcomeNone) continue;
    agents[t->host].push_back(t->outcome);
    if (t->outcome == t->outcome_written) continue;
    StatusRow row{t->host, t, t->outcome, 0};
    if (t->outcome == kOutcomeAnswered) {
      row.last_answer = round_time;
    } else if (t->outcome_written == kOutcomeAnswered) {
      row.last_answer = previous_time;
    }
    rows.push_back(row);
  }
  for (const auto& [agent, codes] : agents) {
    const uint8_t code = agent_outcome(codes);
    rows.push_back(
        StatusRow{agent.data(), nullptr, code, code == kOutcomeAnswered ? round_time : 0});
  }
  return rows;
}

std::vector<std::string> status_statements(const std::vector<StatusRow>& rows, const char* table,
                                           time_t round_time) {
  std::vector<std::string> out;
  for (size_t from = 0; from < rows.size(); from += kStatusRowsPerStatement) {
    std::string s = "INSERT INTO " + sql_identifier(table) +
                    " (agent, tbl, oid, interface_id, outcome, error, since, polled, last_answer)"
                    " VALUES ";
    const size_t to = std::min(rows.size(), from + kStatusRowsPerStatement);
    for (size_t i = from; i < to; ++i) {
      if (i > from) s += ",";
      s += status_tuple(rows[i], round_time);
    }
    // `since` moves only when the outcome changes; a last answer unknown here
    // (NULL) keeps the stored one.
    s += " ON DUPLICATE KEY UPDATE since = IF(outcome = VALUES(outcome) AND error = VALUES(error),"
         " since, VALUES(since)), outcome = VALUES(outcome), error = VALUES(error),"
         " polled = VALUES(polled), last_answer = COALESCE(VALUES(last_answer), last_answer)";
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

// The writer of the status statements (see the header's design note). Made
// once and never destroyed: the process ends (_exit) while it may still run.
struct StatusWriter {
  std::thread thread;                   // the last round's write; joined by the scheduler
  std::vector<std::string> statements;  // handed over before the thread starts
  size_t rows = 0;
  int failed = 0;  // statements that failed; read after the join
  MYSQL conn{};    // the writer's own connection, used by the thread alone
  bool conn_open = false;
  std::mutex mutex;  // guards busy
  std::condition_variable idle;
  bool busy = false;  // a write runs (the shutdown waits for it)
};

StatusWriter& status_writer() {
  static StatusWriter* writer = new StatusWriter;
  return *writer;
}

// The thread: every statement on the writer's connection, opened on first
// use and closed after a failure (opened again next round).
void status_write_all(StatusWriter* w) {
  mysql_thread_init();
  const auto started = std::chrono::steady_clock::now();
  if (!w->conn_open) w->conn_open = db_connect_another(config.DB_Database, &w->conn) == 0;
  for (const std::string& s : w->statements) {
    console(3, "SQL: %s\n", s.c_str());
    if (w->conn_open &&
        db_calls.query(&w->conn, s.data(), static_cast<unsigned long>(s.size())) == 0) {
      continue;
    }
    printf("*** MySQL Error: %s\n",
           w->conn_open ? db_calls.error_text(&w->conn) : "cannot connect for the status table");
    w->failed++;
  }
  if (w->failed > 0 && w->conn_open) {
    mysql_close(&w->conn);
    w->conn_open = false;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  console(2, "Status: %zu rows in %zu statements, %.4f s.\n", w->rows, w->statements.size(),
          took.count());
  mysql_thread_end();
  std::lock_guard<std::mutex> lock(w->mutex);
  w->busy = false;
  w->idle.notify_all();
}

}  // namespace

void poll_status_write(TargetHash* hash, time_t round_time) {
  static time_t previous_time = 0;
  std::vector<Target*> all;
  for (int b = 0; b < kTargetBuckets; ++b) {
    for (Target* t = hash->buckets[b].get(); t != nullptr; t = t->next.get()) all.push_back(t);
  }
  if (config.Status_Table[0] != '\0' && !config.db_inserts_disabled) {
    StatusWriter& w = status_writer();
    const auto started = std::chrono::steady_clock::now();
    // The last round's write ends first: the rows go in round order. When a
    // statement of it failed, every target's row is written again.
    if (w.thread.joinable()) w.thread.join();
    if (w.failed > 0) {
      for (Target* t : all) t->outcome_written = kOutcomeNone;
    }
    const std::vector<const Target*> view(all.begin(), all.end());
    const std::vector<StatusRow> rows = status_rows(view, round_time, previous_time);
    w.statements = status_statements(rows, config.Status_Table, round_time);
    w.rows = rows.size();
    w.failed = 0;
    for (const StatusRow& row : rows) {
      if (row.target != nullptr) const_cast<Target*>(row.target)->outcome_written = row.code;
    }
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.busy = true;
    }
    w.thread = std::thread(status_write_all, &w);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    console(2, "Status: %zu rows handed to the writer in %.4f s.\n", rows.size(), took.count());
    previous_time = round_time;
  }
  for (Target* t : all) t->outcome = kOutcomeNone;
}

void poll_status_shutdown_wait() {
  if (config.Status_Table[0] == '\0' || config.db_inserts_disabled) return;
  StatusWriter& w = status_writer();
  std::unique_lock<std::mutex> lock(w.mutex);
  w.idle.wait_for(lock, std::chrono::seconds(kStatusShutdownSeconds), [&] { return !w.busy; });
}
