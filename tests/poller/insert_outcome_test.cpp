// Tests of what the poller does with the answer of an insert: the single-row
// insert of the workers, the row writer's statements and the settling of a
// row whose answer was lost, with the server's answers scripted through
// db_calls (the real server's faults are the fault tests' part).
#include <errmsg.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/config.h"
#include "common/console.h"
#include "common/db_calls.h"
#include "poller/lost_answer.h"
#include "poller/poll_stats.h"
#include "poller/poll_worker.h"
#include "poller/poller_state.h"
#include "poller/row_writer.h"
#include "tests/poller/test_target.h"

namespace {

// One answer of the server to a statement: 0, or an error and its text; for
// a count, the count's text (nullptr: the result has no row).
struct Answer {
  unsigned error = 0;
  const char* text = "";
  const char* count = nullptr;
};

// The server as the test scripts it: each statement takes the next answer
// (none left: the statement succeeds); the clock moves only by the sleeps.
struct Script {
  std::deque<Answer> answers;
  std::vector<std::string> statements;
  Answer last;
  int64_t now_ms = 1000000;
  char count_text[32] = {};
  char* row[1] = {count_text};
};

Script* script = nullptr;
MYSQL_RES* const kResult = reinterpret_cast<MYSQL_RES*>(&script);  // never read

int script_query(MYSQL*, const char* text, unsigned long length) {
  script->statements.emplace_back(text, length);
  script->last = Answer();
  if (!script->answers.empty()) {
    script->last = script->answers.front();
    script->answers.pop_front();
  }
  return script->last.error != 0 ? 1 : 0;
}
int script_ping(MYSQL*) { return 0; }
unsigned script_errno(MYSQL*) { return script->last.error; }
const char* script_error(MYSQL*) { return script->last.text; }
MYSQL_RES* script_store(MYSQL*) { return script->last.count != nullptr ? kResult : nullptr; }
MYSQL_ROW script_fetch(MYSQL_RES*) {
  snprintf(script->count_text, sizeof script->count_text, "%s", script->last.count);
  return script->row;
}
void script_free(MYSQL_RES*) {}
int64_t script_clock() { return script->now_ms; }
void script_sleep(uint64_t microseconds) {
  script->now_ms += static_cast<int64_t>(microseconds / 1000);
}

// Every answer of the scripted server goes through db_calls; the clock and
// the sleep are the script's, so a confirmation's budget passes at once.
class InsertOutcome : public testing::Test {
 protected:
  void SetUp() override {
    script = &script_;
    saved_calls_ = db_calls;
    saved_clock_ = steady_ms;
    saved_sleep_ = console_sleep_us;
    db_calls.query = script_query;
    db_calls.ping = script_ping;
    db_calls.error_number = script_errno;
    db_calls.error_text = script_error;
    db_calls.store_result = script_store;
    db_calls.fetch_row = script_fetch;
    db_calls.free_result = script_free;
    steady_ms = script_clock;
    console_sleep_us = script_sleep;
    unconfirmed_rows.rows.clear();
    unconfirmed_rows.waiting = 0;
  }
  void TearDown() override {
    db_calls = saved_calls_;
    steady_ms = saved_clock_;
    console_sleep_us = saved_sleep_;
    unconfirmed_rows.rows.clear();
    unconfirmed_rows.waiting = 0;
    script = nullptr;
  }
  static uint64_t inserts() { return poll_stats_copy(&poll_stats).db_inserts; }

  Script script_;

 private:
  DbCalls saved_calls_{};
  int64_t (*saved_clock_)() = nullptr;
  void (*saved_sleep_)(uint64_t) = nullptr;
};

const Answer kLost{CR_SERVER_LOST, "Lost connection to server during query"};
const Answer kGone{CR_SERVER_GONE_ERROR, "Server has gone away"};
const Answer kNoTable{ER_NO_SUCH_TABLE, "Table 'kelp.traffic' doesn't exist"};
const Answer kNotReady{ER_UNKNOWN_COM_ERROR, "WSREP has not yet prepared node"};
const Answer kCausalOn{};  // SET SESSION wsrep_sync_wait = 1
const Answer kNoCausal{ER_UNKNOWN_SYSTEM_VARIABLE, "Unknown system variable 'wsrep_sync_wait'"};
// Tries start at 0, 500, ..., 8000 ms when a try itself takes no time.
constexpr int kTries = static_cast<int>(kConfirmBudgetMs / kConfirmRetryMs) + 1;

Answer count_of(const char* count) { return Answer{0, "", count}; }

// A try of the confirmation that gets no answer at all.
std::deque<Answer> unanswered_tries() {
  std::deque<Answer> out;
  for (int i = 0; i < kTries; ++i) out.push_back(kGone);
  return out;
}

std::deque<Answer> concat(std::deque<Answer> a, const std::deque<Answer>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The single-row insert of a worker: what each answer means for the row, the
// lines it prints and the statements it sends.
TEST_F(InsertOutcome, WorkerInsert) {
  const struct {
    const char* what;
    std::deque<Answer> answers;
    int stored;
    bool waits;
    size_t statements;
    const char* out;
  } cases[] = {
      {"stored", {}, 1, false, 1, ""},
      {"refused: nothing asked",
       {kNoTable},
       0,
       false,
       1,
       "*** MySQL Error: Table 'kelp.traffic' doesn't exist\n"},
      {"node not ready: nothing asked",
       {kNotReady},
       0,
       false,
       1,
       "*** MySQL Error: WSREP has not yet prepared node\n"},
      {"lost, found",
       {kLost, kCausalOn, count_of("1")},
       1,
       false,
       3,
       "*** MySQL Error: Lost connection to server during query\n"
       "*** Insert answer lost: row (5, 42) found in traffic, its difference is stored.\n"},
      {"lost, found on a server without wsrep",
       {kLost, kNoCausal, count_of("1")},
       1,
       false,
       3,
       "*** MySQL Error: Lost connection to server during query\n"
       "*** Insert answer lost: row (5, 42) found in traffic, its difference is stored.\n"},
      {"lost, not there",
       {kLost, kCausalOn, count_of("0")},
       0,
       false,
       3,
       "*** MySQL Error: Lost connection to server during query\n"
       "*** Insert answer lost: row (5, 42) not in traffic, the next row carries its "
       "difference.\n"},
      {"lost, found after two tries without an answer",
       {kLost, kGone, kCausalOn, Answer{}, kCausalOn, count_of("1")},
       1,
       false,
       6,
       "*** MySQL Error: Lost connection to server during query\n"
       "*** MySQL Error: Server has gone away\n"
       "*** MySQL Error: \n"
       "*** Insert answer lost: row (5, 42) found in traffic, its difference is stored.\n"},
  };
  auto t = make_target("router", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script_.answers = c.answers;
    script_.statements.clear();
    const uint64_t before = inserts();
    testing::internal::CaptureStdout();
    const int stored = worker_insert(&work_queue, *t, 42, 1042);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(inserts() - before, static_cast<uint64_t>(c.stored));
    EXPECT_EQ(find_unconfirmed(&unconfirmed_rows, unconfirmed_identity(*t)) != nullptr, c.waits);
    ASSERT_EQ(script_.statements.size(), c.statements);
    EXPECT_EQ(script_.statements[0], "INSERT INTO `traffic` VALUES (5, NOW(), 42)");
    if (c.statements > 1) {
      EXPECT_EQ(script_.statements[1], "SET SESSION wsrep_sync_wait = 1");
      EXPECT_EQ(script_.statements.back().rfind("SELECT COUNT(*) FROM `traffic` WHERE id = 5 AND "
                                                "counter = 42 AND dtime >= NOW() - INTERVAL ",
                                                0),
                0u);
    }
    EXPECT_TRUE(script_.answers.empty());
  }
}

// A lost answer that no try settles within the budget: the row waits with
// the reading it would record, and the next poll of the target settles it.
TEST_F(InsertOutcome, WorkerInsertUnconfirmedWaitsForTheNextPoll) {
  auto t = make_target("router", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 5);
  script_.answers = concat({kLost}, unanswered_tries());
  const int64_t start = script_.now_ms;
  testing::internal::CaptureStdout();
  EXPECT_EQ(worker_insert(&work_queue, *t, 42, 1042), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(script_.statements.size(), static_cast<size_t>(1 + kTries));
  EXPECT_EQ(script_.now_ms - start, kConfirmBudgetMs);
  EXPECT_NE(out.find("*** Insert answer lost: row (5, 42) of traffic not confirmed yet, the "
                     "target waits.\n"),
            std::string::npos);
  const UnconfirmedRow* row = find_unconfirmed(&unconfirmed_rows, unconfirmed_identity(*t));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->value, 42u);
  EXPECT_EQ(row->reading, 1042u);
  EXPECT_EQ(unconfirmed_rows.waiting.load(), 1u);
}

// The row that waits, settled before the target's next reading is evaluated.
TEST_F(InsertOutcome, SettleWaiting) {
  const struct {
    const char* what;
    std::deque<Answer> answers;
    int target_new;
    Waiting result;
    uint64_t last_value;  // 7 when it stays
    bool still_waits;
    const char* out;
  } cases[] = {
      {"found",
       {kCausalOn, count_of("1")},
       0,
       Waiting::kStored,
       1042,
       false,
       "*** Insert answer confirmed: row (5, 42) found in traffic.\n"},
      {"not there",
       {kCausalOn, count_of("0")},
       0,
       Waiting::kNotStored,
       7,
       false,
       "*** Insert answer confirmed: row (5, 42) not in traffic.\n"},
      {"still no answer", unanswered_tries(), 0, Waiting::kUnknown, 7, true, nullptr},
      {"target added again: dropped unasked", {}, 1, Waiting::kNotStored, 7, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = make_target("router", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 5);
    hold_unconfirmed(&unconfirmed_rows, *t, 42, 1042, script_.now_ms);
    script_.answers = c.answers;
    script_.statements.clear();
    uint64_t last_value = 7;
    testing::internal::CaptureStdout();
    const Waiting got =
        settle_waiting(db_session.get(), &unconfirmed_rows, t.get(), c.target_new, &last_value);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.out != nullptr) {
      EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(last_value, c.last_value);
    EXPECT_EQ(t->last_value, c.result == Waiting::kStored ? 1042u : 0u);
    EXPECT_EQ(find_unconfirmed(&unconfirmed_rows, unconfirmed_identity(*t)) != nullptr,
              c.still_waits);
    if (c.target_new) {
      EXPECT_TRUE(script_.statements.empty());
    }
    EXPECT_TRUE(script_.answers.empty());
    unconfirmed_rows.rows.clear();
    unconfirmed_rows.waiting = 0;
  }
}

// The row writer's statements: two rows of one table in one statement, and
// what the statement's answer means for both rows.
TEST_F(InsertOutcome, RowWriterStatement) {
  const struct {
    const char* what;
    std::deque<Answer> answers;
    bool committed;
    bool waits;
    const char* out;
  } cases[] = {
      {"committed", {}, true, false, ""},
      {"refused",
       {kNoTable},
       false,
       false,
       "*** MySQL Error: Table 'kelp.traffic' doesn't exist\n"},
      {"lost, found",
       {kLost, kCausalOn, count_of("2")},
       true,
       false,
       "*** MySQL Error: Lost connection to server during query\n"
       "*** Insert answer lost: 2 rows found in traffic, their differences are stored.\n"},
      {"lost, only one of them matches",
       {kLost, kCausalOn, count_of("1")},
       false,
       false,
       "*** MySQL Error: Lost connection to server during query\n"
       "*** Insert answer lost: 2 rows not in traffic, the next rows carry their differences.\n"},
      {"lost, no answer", concat({kLost}, unanswered_tries()), false, true, nullptr},
  };
  config.Async_InsertRows = 100;
  // A handle that never connects: the writer reads no bulk capability from it
  // and sends SQL text.
  ASSERT_NE(mysql_init(db_session.get()), nullptr);
  ASSERT_EQ(row_writer_start(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = make_target("router", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 5);
    auto b = make_target("router", ".1.3.6.1.2.1.2.2.1.10.2", "traffic", 6);
    script_.answers = c.answers;
    script_.statements.clear();
    const uint64_t before = inserts();
    std::vector<PendingRow> rows = {{a.get(), 42, 1042, 1}, {b.get(), 43, 1043, 1}};
    testing::internal::CaptureStdout();
    row_writer_add(&rows);
    row_writer_drain();
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.out != nullptr) {
      EXPECT_EQ(out, c.out);
    } else {
      EXPECT_NE(out.find("*** Insert answer lost: 2 rows of traffic not confirmed yet, their "
                         "targets wait.\n"),
                std::string::npos);
    }
    ASSERT_FALSE(script_.statements.empty());
    EXPECT_EQ(script_.statements[0], "INSERT INTO `traffic` VALUES (5, NOW(), 42),(6, NOW(), 43)");
    EXPECT_EQ(a->last_value, c.committed ? 1042u : 0u);
    EXPECT_EQ(b->last_value, c.committed ? 1043u : 0u);
    EXPECT_EQ(inserts() - before, c.committed ? 2u : 0u);
    EXPECT_EQ(find_unconfirmed(&unconfirmed_rows, unconfirmed_identity(*a)) != nullptr, c.waits);
    EXPECT_EQ(find_unconfirmed(&unconfirmed_rows, unconfirmed_identity(*b)) != nullptr, c.waits);
    EXPECT_TRUE(script_.answers.empty());
    unconfirmed_rows.rows.clear();
    unconfirmed_rows.waiting = 0;
  }
  mysql_close(db_session.get());
}

}  // namespace
