// kelpinventory: the interface inventory as JSON, for the web page's overview;
// a CGI program (or a command for the shell) that only reads the database.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "inventory/inventory_list.h"
#include "inventory/inventory_request.h"

namespace {

constexpr int kExitConfig = 255;  // as the other programs end when kelp.conf cannot be read

// What the operator checks when the database refuses: the settings and the file they came from.
void inventory_database_hint(const std::string& conf) {
  fprintf(stderr,
          "kelpinventory: check DB_Host (%s), DB_Database (%s), DB_User (%s) and DB_Pass in %s, "
          "and that the server runs\n",
          config.DB_Host, config.DB_Database, config.DB_User, conf.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  diag_stream = stderr;
  InventoryRequest req;
  if (inventory_is_cgi(getenv("REQUEST_METHOD"))) {
    const char* problem = nullptr;
    if (read_inventory_cgi(&req, &problem) < 0) {
      inventory_answer(stdout, req, 400, inventory_error(problem));
      return 0;
    }
  } else if (const int got = read_inventory_options(argc, argv, &req, stderr); got != 0) {
    inventory_usage(got > 0 ? stdout : stderr, argv[0]);
    return got > 0 ? 0 : 2;
  }
  config_defaults(&config);
  std::string conf;
  if (config_load_existing(req.configfile, &config, stderr, "kelpinventory",
                           req.cgi ? "put kelp.conf beside the program (its current directory)"
                                   : "name one with -c CONF",
                           &conf) < 0) {
    if (!req.cgi) return kExitConfig;
    inventory_answer(stdout, req, 500, inventory_error("The configuration file cannot be read"));
    return 0;
  }
  DbSession db;
  if (db.open(config.DB_Database) < 0) {
    fprintf(stderr, "** Database error - check configuration.\n");
    inventory_database_hint(conf);
    if (req.cgi)
      inventory_answer(stdout, req, 500, inventory_error("The database is not reachable"));
    return req.cgi ? 0 : 1;
  }
  char query[kStatementSize];
  InventoryList list;
  const int read = inventory_query(query, sizeof query, req.by_id, req.id) == 0
                       ? inventory_read(query, db.get(), &list)
                       : -1;
  db.close();
  if (read < 0) {
    fprintf(stderr,
            "kelpinventory: check that the table `%s`.`interface` exists and that the account "
            "%s may SELECT it (sql/schema.sql makes both)\n",
            config.DB_Database, config.DB_User);
    if (req.cgi)
      inventory_answer(stdout, req, 500, inventory_error("The inventory could not be read"));
    return req.cgi ? 0 : 1;
  }
  inventory_answer(stdout, req, 200, inventory_json(list));
  return 0;
}
