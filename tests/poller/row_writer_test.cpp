// Tests of the row writer's failure rule: what a statement's error means for its rows.
#include "poller/row_writer.h"

#include <errmsg.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>

#include "poller/statement_error.h"

namespace {

TEST(StatementOutcome, ByErrorNumber) {
  const struct {
    unsigned error;
    StatementOutcome outcome;
  } cases[] = {
      {0, StatementOutcome::kCommitted},
      {CR_SERVER_LOST, StatementOutcome::kUnknown},         // 2013: the answer was lost
      {CR_SERVER_GONE_ERROR, StatementOutcome::kUnknown},   // 2006: maybe sent before it went
      {ER_ERROR_DURING_COMMIT, StatementOutcome::kUnknown},  // 1180: maybe committed elsewhere
      {CR_CONNECTION_ERROR, StatementOutcome::kNotCommitted},
      {ER_NO_SUCH_TABLE, StatementOutcome::kNotCommitted},
      {ER_UNKNOWN_COM_ERROR, StatementOutcome::kNotCommitted},  // 1047: node not ready
      {ER_DUP_ENTRY, StatementOutcome::kUnknown},  // failed while it ran
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statement_outcome(c.error), c.outcome) << c.error;
  }
}

}  // namespace
