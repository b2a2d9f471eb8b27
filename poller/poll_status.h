// Poll status: each round's outcome per agent and per target (answered, no
// response, or an error with its text, and the last answer's time), written
// into the Status_Table after the round in batched upserts, beside the next
// round rather than in front of it.
//
// Design: an engine records a target's outcome with one assignment to
// Target::outcome where it counts the poll (a PollOutcome code; nothing else
// of the engine changes). After the round, while no engine thread runs, the
// scheduler calls poll_status_write: one row per agent every round (its
// outcome, the round's time and the last round any of its targets answered),
// and one row per target only when its outcome differs from the one last
// written (Target::outcome_written), so a steady round writes the agents'
// rows alone. A target whose row says "answered" answered in its agent's last
// round: its last answer is the agent row's `last_answer`. The statements are
// INSERT ... ON DUPLICATE KEY UPDATE of at most kStatusRowsPerStatement rows.
// A target dropped from the list keeps its last row.
//
// Writer: the statements cost what their rows cost (the first round after a
// start writes every target's row, 10,001 rows at 10,000 targets, as long as
// the round's own 10,000 data rows take), so they are sent by a thread of
// their own on a connection of its own (db_connect_another) while the
// scheduler goes on with its sleep or the next round. The scheduler builds a
// round's statements, marks their targets' rows written and starts the
// thread; the next poll_status_write first joins it, so the rounds' rows go
// in order and the thread's results (its failed count) are read only after
// the join. The thread holds no Target: when one of its statements failed,
// every target's row is written again the round after. On a shutdown the
// signal thread waits up to kStatusShutdownSeconds for a write in progress
// (poll_status_shutdown_wait); a statement cut off then is one transaction,
// all rows or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct Target;
struct TargetHash;

// Values of Target::outcome.
enum PollOutcome : uint8_t {
  kOutcomeNone = 0,           // not polled this round
  kOutcomeAnswered = 1,       // a readable value came back
  kOutcomeNoResponse = 2,     // the request timed out
  kOutcomeBadDescriptor = 3,  // no session for the agent
  kOutcomeBadOid = 4,         // the OID cannot be parsed, nothing sent
  kOutcomeOtherOid = 5,       // the answer names another OID
  kOutcomeMissing = 6,        // the answer leaves the OID out
  kOutcomeUnsuccessful = 7,   // the library's send or receive failed
  kOutcomeBadValue = 8,       // the value is no number
  kOutcomeSnmpError = 16,     // + the response's error status (1..239)
};

constexpr size_t kStatusRowsPerStatement = 1000;
constexpr int kStatusShutdownSeconds = 2;  // the shutdown's wait for a status write

// The code for an error status `errstat` of a response (1..239; larger ones
// are kept as 239).
uint8_t outcome_of_errstat(long errstat);

// The status table's `outcome` word of `code`: "answered", "no response",
// "error", or "" for kOutcomeNone.
const char* outcome_word(uint8_t code);

// The status table's `error` text of `code` ("" unless it is an error).
std::string outcome_error(uint8_t code);

// The outcome of an agent from its targets' codes of this round: answered
// when one answered, else no response when one timed out, else the first
// error; kOutcomeNone when none was polled.
uint8_t agent_outcome(const std::vector<uint8_t>& codes);

// One row of the status table; `target` null for an agent's row.
struct StatusRow {
  const char* agent = nullptr;
  const Target* target = nullptr;
  uint8_t code = kOutcomeNone;
  time_t last_answer = 0;  // 0: unknown (the stored one is kept)
};

// The rows of a round that polled `targets` at `round_time`, the previous
// round at `previous_time` (0: none): one per agent polled, and one per target
// whose outcome differs from the one written. The last answer of a target no
// longer answering is the previous round's time when it had answered then.
std::vector<StatusRow> status_rows(const std::vector<const Target*>& targets, time_t round_time,
                                   time_t previous_time);

// The statements for `rows` into `table` (backquoted here; texts as X'..'
// literals, any bytes), at most kStatusRowsPerStatement rows each: statement
// k holds rows k*kStatusRowsPerStatement onwards.
std::vector<std::string> status_statements(const std::vector<StatusRow>& rows, const char* table,
                                           time_t round_time);

// After a round (no engine thread busy), in the scheduler's thread: waits for
// the last round's write, builds this round's status rows and hands their
// statements to the writer thread (it returns before they are sent), marks
// the targets' rows written, and clears every outcome for the next round.
// Does nothing without the key or with inserts disabled. Errors print
// "*** MySQL Error: %s" (from the writer) and every target's row is written
// again next round.
void poll_status_write(TargetHash* hash, time_t round_time);

// For the shutdown: returns once no status write runs, or after
// kStatusShutdownSeconds.
void poll_status_shutdown_wait();
