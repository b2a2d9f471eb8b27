// Inventory request: which interfaces to list, read from the command line or
// from the CGI parameters of a web request, and the answer's framing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct InventoryRequest {
  bool cgi = false;    // a web request: the answer has CGI headers
  bool by_id = false;  // only the interface `id`
  int32_t id = 0;
  const char* configfile = nullptr;  // -c; null searches for kelp.conf
};

// 0 when `text` is a decimal number in the range of an interface id (an
// optional '-', digits only), stored in *id; -1 otherwise.
int inventory_parse_id(const char* text, int32_t* id);

// True for a web request (REQUEST_METHOD set and not empty).
bool inventory_is_cgi(const char* request_method);

// Command line: [-h] [-c CONF] [-i ID]. Returns 0; 1 for -h (the usage is
// wanted); -1 for anything else, after one line on `err` naming what is wrong.
int read_inventory_options(int argc, char** argv, InventoryRequest* req, FILE* err);

// The CGI parameter "id" (optional). Returns 0; -1 when the request cannot be
// decoded or "id" is given and not an interface id (an empty value too), with
// the reason in *problem.
int read_inventory_cgi(InventoryRequest* req, const char** problem);

// Writes one answer: in CGI mode the status line (when not 200), the JSON
// content type and `body`; on the command line `body` alone. A newline ends it.
void inventory_answer(FILE* out, const InventoryRequest& req, int status, const std::string& body);

// {"error":"<reason>"}.
std::string inventory_error(const char* reason);

// The usage text on `out`.
void inventory_usage(FILE* out, const char* program);
