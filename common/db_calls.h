// Database calls: the table of client-library functions through which the
// programs send statements and read their outcome, so that a test can fail one.
#pragma once

#include <mysql.h>

// The client calls that reach the server or report what it answered. The
// programs call these, never the library functions directly; a test replaces
// an entry (and restores it) to make a statement fail with a chosen error.
struct DbCalls {
  int (*query)(MYSQL* conn, const char* text, unsigned long length);
  int (*ping)(MYSQL* conn);
  unsigned (*error_number)(MYSQL* conn);
  const char* (*error_text)(MYSQL* conn);
  MYSQL_RES* (*store_result)(MYSQL* conn);
  MYSQL_ROW (*fetch_row)(MYSQL_RES* result);
  void (*free_result)(MYSQL_RES* result);
  int (*stmt_execute)(MYSQL_STMT* stmt);
  unsigned (*stmt_error_number)(MYSQL_STMT* stmt);
  const char* (*stmt_error_text)(MYSQL_STMT* stmt);
};

// The client library's own functions.
DbCalls db_library_calls();

// The calls in use: the library's, unless a test replaced some.
extern DbCalls db_calls;
