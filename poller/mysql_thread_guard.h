// MysqlThreadGuard: registers a thread that talks to the database with the MySQL
// client library for the thread's life (mysql_thread_init / mysql_thread_end).
#pragma once

#include <mysql.h>

class MysqlThreadGuard {
 public:
  MysqlThreadGuard() { mysql_thread_init(); }
  ~MysqlThreadGuard() { mysql_thread_end(); }
  MysqlThreadGuard(const MysqlThreadGuard&) = delete;
  MysqlThreadGuard& operator=(const MysqlThreadGuard&) = delete;
};
