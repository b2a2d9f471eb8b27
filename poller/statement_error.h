// Statement errors: what the failure of an INSERT the poller sent says about
// its rows, one table of MySQL/MariaDB error numbers for both engines.
//
// An error is kRefused only when the server or the client guarantees that
// nothing of the statement was applied anywhere: the client never sent it (no
// connection, a statement handle it refuses), or the server refused it before
// running it (the node not ready to take statements, access, parse, name
// resolution, read-only). Those rows were certainly not stored: the next row
// carries their difference. Every other failure of a sent statement is a lost
// answer (lost_answer.h): the server may have applied it, so the poller asks
// it whether the rows are there. Among those are errors that look final but
// are not on a Galera node: 1180 (the commit failed while appending a write
// set; the write set may already be ordered and committed on the other
// nodes), 1213 (a certification conflict is rolled back here, but a write
// set caught by a view change is replayed or applied elsewhere by version and
// timing), 1205 and 1317 (a statement timed out or was interrupted while it
// ran), 1062 and 1105 (failures inside the execution), and the lost
// connections (2006, 2013, 2055, 1927, 1053). Taking one of them for a lost
// answer costs one read; taking it for a refusal when the rows were stored
// stores their difference twice.
#pragma once

// What a failed statement's error says about its rows.
enum class ErrorClass {
  kRefused,     // nothing was applied: the difference is carried
  kLostAnswer,  // it may have been applied: the server is asked
};

// The class of the client or server error number `error` of a statement that
// was handed to the client (error != 0): kRefused for the errors named in the
// table of statement_error.cpp, kLostAnswer for every other.
ErrorClass error_class(unsigned error);

// The outcome of one statement.
enum class StatementOutcome {
  kCommitted,     // the server ran it
  kNotCommitted,  // the server refused it, or it never reached the server
  kUnknown,       // the answer was lost: the server may have run it
};

// The one decision on a statement's rows by the MySQL error number `error`
// it failed with (0: it succeeded): not committed for a refusal, unknown (the
// server is asked: lost_answer.h) for a lost answer. The row writer's
// statements and the workers' single-row inserts (answer_lost) both use it.
StatementOutcome statement_outcome(unsigned error);
