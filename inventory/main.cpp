// kelpinventory: the interface inventory as JSON, for the web page's overview;
// a CGI program (or a command for the shell) that only reads the database.
#include <cstdio>
#include <cstdlib>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "inventory/inventory_list.h"
#include "inventory/inventory_request.h"

int main(int argc, char** argv) {
  diag_stream = stderr;
  InventoryRequest req;
  if (inventory_is_cgi(getenv("REQUEST_METHOD"))) {
    const char* problem = nullptr;
    if (read_inventory_cgi(&req, &problem) < 0) {
      inventory_answer(stdout, req, 400, inventory_error(problem));
      return 0;
    }
  } else if (read_inventory_options(argc, argv, &req) < 0) {
    inventory_usage(argv[0]);
    return 2;
  }
  config_defaults(&config);
  config_load(req.configfile, &config, diag_stream);
  MYSQL db;
  if (db_connect(config.DB_Database, &db) < 0) {
    fprintf(stderr, "** Database error - check configuration.\n");
    if (req.cgi) inventory_answer(stdout, req, 500, inventory_error("The database is not reachable"));
    return req.cgi ? 0 : 1;
  }
  char query[kStatementSize];
  InventoryList list;
  const int read = inventory_query(query, sizeof query, req.by_id, req.id) == 0
                       ? inventory_read(query, &db, &list)
                       : -1;
  db_disconnect(&db);
  if (read < 0) {
    if (req.cgi) inventory_answer(stdout, req, 500, inventory_error("The inventory could not be read"));
    return req.cgi ? 0 : 1;
  }
  inventory_answer(stdout, req, 200, inventory_json(list));
  return 0;
}
