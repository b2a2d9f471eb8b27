// Inventory request: options, the CGI parameter, and the answer's framing.
#include "inventory/inventory_request.h"

#include <getopt.h>

#include <climits>
#include <cstring>

#include "common/cgi.h"
#include "inventory/json_text.h"

namespace {

// Gathers what is asked for, from the command line or from a CGI request, and frames the answer to
// match. Both readers fill the same InventoryRequest and use inventory_parse_id for the id, so the
// two ways accept the same numbers. The `cgi` flag set on the way in decides whether
// inventory_answer writes headers on the way out.
const char* inventory_reason(int status) {
  switch (status) {
    case 400:
      return "400 Bad Request";
    case 500:
      return "500 Internal Server Error";
    default:
      return "200 OK";
  }
}

}  // namespace

int inventory_parse_id(const char* text, int32_t* id) {
  if (text == nullptr) return -1;
  const bool negative = text[0] == '-';
  const char* p = negative ? text + 1 : text;
  // Refuses both an empty text and a lone "-".
  if (*p == '\0') return -1;
  long long value = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    // Checked at every digit so that `value` cannot overflow on a long input. One more than
    // INT32_MAX passes here because -2147483648 is valid; the range check after the sign refuses
    // 2147483648 itself.
    if (value > static_cast<long long>(INT32_MAX) + 1) return -1;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return -1;
  *id = static_cast<int32_t>(value);
  return 0;
}

bool inventory_is_cgi(const char* request_method) {
  return request_method != nullptr && request_method[0] != '\0';
}

int read_inventory_options(int argc, char** argv, InventoryRequest* req, FILE* err) {
  int c;
  // getopt keeps its position in this global, so it is reset for a fresh scan. With opterr at 0
  // and the leading ':' in the option string, getopt prints nothing and tells a missing value
  // (':') from an unknown option ('?').
  optind = 1;
  opterr = 0;
  while ((c = getopt(argc, argv, ":c:hi:")) != -1) {
    // Returns at once, so words after -h are not checked.
    if (c == 'h') return 1;
    if (c == 'c') {
      req->configfile = optarg;
    } else if (c == 'i' && inventory_parse_id(optarg, &req->id) == 0) {
      req->by_id = true;
    } else if (c == 'i') {
      fprintf(err,
              "kelpinventory: -i needs an interface id, a decimal number from %d to %d, "
              "not \"%s\"\n",
              INT32_MIN, INT32_MAX, optarg);
      return -1;
    } else if (c == ':') {
      fprintf(err, "kelpinventory: -%c needs a value\n", optopt);
      return -1;
    } else {
      fprintf(err, "kelpinventory: unknown option -%c\n", optopt);
      return -1;
    }
  }
  if (optind < argc) {
    fprintf(err, "kelpinventory: unexpected word: %s (the options are -c, -i and -h)\n",
            argv[optind]);
    return -1;
  }
  return 0;
}

int read_inventory_cgi(InventoryRequest* req, const char** problem) {
  // Set before anything can fail, so that an error answer gets its headers too.
  req->cgi = true;
  if (cgi_read_request() < 0) {
    *problem = "Malformed request";
    return -1;
  }
  // Without the parameter the request is for every interface; an id that is present but malformed
  // is an error and does not fall back to the full list.
  if (!cgi_present("id")) return 0;
  if (inventory_parse_id(cgi_value("id"), &req->id) < 0) {
    *problem = "The parameter id is not an interface id";
    return -1;
  }
  req->by_id = true;
  return 0;
}

void inventory_answer(FILE* out, const InventoryRequest& req, int status, const std::string& body) {
  if (req.cgi) {
    // A CGI answer without a Status line counts as 200. A new status needs its own case in
    // inventory_reason, whose default reads "200 OK".
    if (status != 200) fprintf(out, "Status: %s\n", inventory_reason(status));
    // The empty line at the end separates the headers from the body and must stay last.
    fputs("Content-Type: application/json; charset=utf-8\nCache-Control: no-store\n\n", out);
  }
  fwrite(body.data(), 1, body.size(), out);
  fputc('\n', out);
  fflush(out);
}

std::string inventory_error(const char* reason) {
  // The reason goes through json_string, which supplies the quotes around it.
  return "{\"error\":" + json_string(reason) + "}";
}

void inventory_usage(FILE* out, const char* program) {
  fprintf(out,
          "usage: %s [-h] [-c CONF] [-i ID]\n"
          "  Lists the interface inventory as JSON (every interface, or the one with id ID).\n"
          "  As a CGI program (REQUEST_METHOD set) it answers GET /...?id=ID the same way.\n"
          "  -c CONF  configuration file (default: kelp.conf in ./, /usr/local/etc/, /etc/)\n"
          "  -i ID    only the interface with this id (a decimal number)\n"
          "  -h       this text\n",
          program);
}
