// Database calls: the table of client-library functions, set to the library's.
#include "common/db_calls.h"

DbCalls db_library_calls() {
  DbCalls calls;
  calls.query = mysql_real_query;
  calls.ping = mysql_ping;
  calls.error_number = mysql_errno;
  calls.error_text = mysql_error;
  calls.store_result = mysql_store_result;
  calls.fetch_row = mysql_fetch_row;
  calls.free_result = mysql_free_result;
  calls.stmt_execute = mysql_stmt_execute;
  calls.stmt_error_number = mysql_stmt_errno;
  calls.stmt_error_text = mysql_stmt_error;
  return calls;
}

DbCalls db_calls = db_library_calls();
