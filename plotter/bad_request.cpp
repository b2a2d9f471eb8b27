// The answer to a CGI request that cannot be drawn: the 400 answer naming the
// missing span parameters.
#include "plotter/bad_request.h"

#include "common/cgi.h"

int cgi_require_span(FILE* out) {
  int have_begin = cgi_value("begin") != nullptr;
  int have_end = cgi_value("end") != nullptr;
  if (have_begin && have_end) return 0;
  fputs("Status: 400 Bad Request\nContent-type: text/plain\n\n", out);
  if (!have_begin) fputs("Missing parameter: begin\n", out);
  if (!have_end) fputs("Missing parameter: end\n", out);
  fflush(out);
  return -1;
}
