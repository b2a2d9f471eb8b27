// Statement errors: the table of errors after which nothing of a statement
// was applied.
#include "poller/statement_error.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace {

// Refused before anything ran, or never sent.
constexpr unsigned kRefused[] = {
    // The client did not send the statement: no connection, or a statement
    // handle it refuses before writing anything.
    CR_CONNECTION_ERROR,
    CR_CONN_HOST_ERROR,
    CR_IPSOCK_ERROR,
    CR_UNKNOWN_HOST,
    CR_OUT_OF_MEMORY,
    CR_SERVER_HANDSHAKE_ERR,
    CR_COMMANDS_OUT_OF_SYNC,
    CR_NO_PREPARE_STMT,
    CR_PARAMS_NOT_BOUND,
    CR_INVALID_PARAMETER_NO,
    CR_NOT_IMPLEMENTED,
    CR_STMT_CLOSED,
    // The server refused the connection the statement would have gone over.
    ER_CON_COUNT_ERROR,
    ER_TOO_MANY_USER_CONNECTIONS,
    // A Galera node that is not ready (not in the primary component, not
    // synced) refuses every statement before it runs.
    ER_UNKNOWN_COM_ERROR,
    // Access, checked before the statement runs.
    ER_DBACCESS_DENIED_ERROR,
    ER_ACCESS_DENIED_ERROR,
    ER_TABLEACCESS_DENIED_ERROR,
    ER_COLUMNACCESS_DENIED_ERROR,
    ER_SPECIFIC_ACCESS_DENIED_ERROR,
    // Parsing and name resolution, before any row is touched.
    ER_NO_DB_ERROR,
    ER_BAD_DB_ERROR,
    ER_BAD_FIELD_ERROR,
    ER_PARSE_ERROR,
    ER_WRONG_VALUE_COUNT_ON_ROW,
    ER_SYNTAX_ERROR,
    ER_NET_PACKET_TOO_LARGE,
    ER_NO_SUCH_TABLE,
    ER_UNKNOWN_SYSTEM_VARIABLE,
    ER_UNKNOWN_STMT_HANDLER,
    ER_NEED_REPREPARE,
    // A read-only server refuses a write before it opens the table for it.
    ER_OPTION_PREVENTS_STATEMENT,
    ER_READ_ONLY_MODE,
};

}  // namespace

ErrorClass error_class(unsigned error) {
  for (const unsigned refused : kRefused) {
    if (refused == error) return ErrorClass::kRefused;
  }
  return ErrorClass::kLostAnswer;
}

StatementOutcome statement_outcome(unsigned error) {
  if (error == 0) return StatementOutcome::kCommitted;
  return error_class(error) == ErrorClass::kRefused ? StatementOutcome::kNotCommitted
                                                    : StatementOutcome::kUnknown;
}
