// Tests of the statement error table: which errors of a sent INSERT leave
// nothing applied, and that both engines' write paths read the same table.
#include "poller/statement_error.h"

#include <errmsg.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>

#include "poller/lost_answer.h"
#include "poller/row_writer.h"

namespace {

// Lists client and server error numbers with the class wanted for an INSERT that ended in each,
// and runs the list through three functions. The first test asks error_class itself; the second
// asks answer_lost and statement_outcome, so a write path that judges an error differently fails
// on that row. A refused statement has certainly applied nothing, and whatever leaves doubt
// belongs to the lost answers.
struct Row {
  unsigned error;
  ErrorClass expected;
  const char* what;
};

constexpr ErrorClass kRefused = ErrorClass::kRefused;
constexpr ErrorClass kLost = ErrorClass::kLostAnswer;

// The doubtful side is the default: 4999, which no table names, is classed as lost. An error is
// refused only when it shows that the statement was not sent or was turned down before it ran; a
// duplicate key arises inside the execution and so does not qualify.
const Row kRows[] = {
    // Never sent.
    {CR_CONNECTION_ERROR, kRefused, "cannot connect over the socket"},
    {CR_CONN_HOST_ERROR, kRefused, "cannot connect to the host"},
    {CR_UNKNOWN_HOST, kRefused, "host name not found"},
    {CR_COMMANDS_OUT_OF_SYNC, kRefused, "commands out of sync"},
    {CR_NO_PREPARE_STMT, kRefused, "statement not prepared"},
    {CR_OUT_OF_MEMORY, kRefused, "client out of memory"},
    {ER_CON_COUNT_ERROR, kRefused, "too many connections"},
    // Refused before it ran.
    {ER_UNKNOWN_COM_ERROR, kRefused, "WSREP has not yet prepared node for application use"},
    {ER_ACCESS_DENIED_ERROR, kRefused, "access denied"},
    {ER_TABLEACCESS_DENIED_ERROR, kRefused, "INSERT denied on the table"},
    {ER_PARSE_ERROR, kRefused, "syntax error"},
    {ER_NO_SUCH_TABLE, kRefused, "no such table"},
    {ER_BAD_FIELD_ERROR, kRefused, "unknown column"},
    {ER_WRONG_VALUE_COUNT_ON_ROW, kRefused, "column count does not match"},
    {ER_UNKNOWN_SYSTEM_VARIABLE, kRefused, "unknown variable"},
    {ER_UNKNOWN_STMT_HANDLER, kRefused, "prepared statement gone"},
    {ER_OPTION_PREVENTS_STATEMENT, kRefused, "read-only server"},
    // Sent, and maybe applied.
    {ER_ERROR_DURING_COMMIT, kLost, "1180: not connected to Primary Component"},
    {CR_SERVER_GONE_ERROR, kLost, "2006: server has gone away"},
    {CR_SERVER_LOST, kLost, "2013: lost connection during query"},
    {CR_SERVER_LOST_EXTENDED, kLost, "2055: lost connection (extended)"},
    {ER_CONNECTION_KILLED, kLost, "1927: connection was killed"},
    {ER_SERVER_SHUTDOWN, kLost, "1053: server shutdown in progress"},
    {ER_LOCK_DEADLOCK, kLost, "1213: certification failure, a view change may replay it"},
    {ER_LOCK_WAIT_TIMEOUT, kLost, "1205: timed out while it ran"},
    {ER_QUERY_INTERRUPTED, kLost, "1317: interrupted while it ran"},
    {ER_DUP_ENTRY, kLost, "1062: failed inside the execution"},
    {ER_UNKNOWN_ERROR, kLost, "1105: no telling"},
    {CR_UNKNOWN_ERROR, kLost, "2000: no telling"},
    {CR_NET_PACKET_TOO_LARGE, kLost, "2020: sending or the answer"},
    {4999, kLost, "a number no table names"},
};

TEST(ErrorClass, RefusedOnlyWhenNothingCanHaveBeenApplied) {
  for (const Row& r : kRows) {
    EXPECT_EQ(error_class(r.error), r.expected) << r.error << " " << r.what;
  }
}

// The worker threads' single-row inserts (answer_lost) and the row writer's
// batches (statement_outcome) decide by the same table.
TEST(ErrorClass, BothEnginesDecideAlike) {
  for (const Row& r : kRows) {
    // Reduces the two classes to one flag, from which both expected answers follow: 1 and kUnknown
    // when lost, 0 and kNotCommitted when refused.
    const bool lost = r.expected == kLost;
    EXPECT_EQ(answer_lost(r.error), lost ? 1 : 0) << r.error << " " << r.what;
    EXPECT_EQ(statement_outcome(r.error),
              lost ? StatementOutcome::kUnknown : StatementOutcome::kNotCommitted)
        << r.error << " " << r.what;
  }
  // Success has no row in the list; it is neither lost nor refused, and the only input here that
  // yields kCommitted.
  EXPECT_EQ(answer_lost(0), 0);
  EXPECT_EQ(statement_outcome(0), StatementOutcome::kCommitted);
}

}  // namespace
