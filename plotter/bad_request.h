// The answer to a CGI request that cannot be drawn: a status line and a short
// text/plain body saying why, in place of an image.
#pragma once

#include <cstdio>

// After read_cgi_params: when "begin" or "end" is missing, writes
// "Status: 400 Bad Request" with a short text/plain body naming it to `out`
// and returns -1 (the driver then ends with status 0, no image); else 0.
int cgi_require_span(FILE* out);
