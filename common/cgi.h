// Our CGI layer over cgicc: debug set-up, one-time reading of the request (GET,
// urlencoded POST, multipart/form-data, or name=value lines on standard input
// when there is no request method), and lookup of a value by name.
#pragma once

#include <cstdio>

// Debug level and log destination; `log` null leaves the destination as it is.
// At level 0 the layer writes nothing of its own.
void cgi_debug(int level, FILE* log);

// Reads and decodes the request from the environment and standard input, once;
// later calls do nothing. Returns 0; -1 when the request could not be decoded
// (no pairs are then known).
int cgi_read_request();

// As cgi_read_request, with the body (or offline lines) read from `in`.
int cgi_read_request_from(FILE* in);

// The value of `name`, repeated names joined with "\n" in arrival order; null
// when the name is absent or its value empty. Valid until the process ends.
const char* cgi_value(const char* name);

// Forgets the decoded request so that a test can read another one. Pointers
// returned earlier become invalid.
void cgi_forget_request();
