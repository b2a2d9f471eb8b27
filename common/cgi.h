// Our CGI layer over cgicc: debug set-up, one-time reading of the request (GET,
// urlencoded POST, multipart/form-data, or name=value lines on standard input
// when there is no request method), and lookup of a value by name.
#pragma once

#include <cstdio>

// Debug level and log destination; `log` null leaves the destination as it is.
// At level 0 the layer writes nothing of its own.
void cgi_debug(int level, FILE* log);

// Why the one read of the request was refused.
enum CgiRefusal {
  kCgiAccepted,       // read, or not read yet
  kCgiBodyTooLarge,   // CONTENT_LENGTH beyond kCgiMaxBody
  kCgiMalformedBody,  // CONTENT_LENGTH not a number, or a body that does not match it
  kCgiNulInValue,     // a decoded value holds a NUL byte
};

// Largest request body taken: cgicc allocates and clears CONTENT_LENGTH bytes
// before it reads, and a graph request is a few hundred bytes.
constexpr unsigned long long kCgiMaxBody = 1 << 20;

// Reads and decodes the request from the environment and standard input, once;
// later calls do nothing. Returns 0; -1 when the request was refused
// (cgi_refusal says why; no pairs are then known).
int cgi_read_request();

// As cgi_read_request, with the body (or offline lines) read from `in`.
int cgi_read_request_from(FILE* in);

// The reason the read was refused; kCgiAccepted when it was not.
CgiRefusal cgi_refusal();

// For a refused read, writes the answer to `out` and returns -1: "Status: 413
// Request Entity Too Large" for a body over the bound, else "Status: 400 Bad
// Request", each with a text/plain body saying why. Returns 0 and writes
// nothing when the read was not refused.
int cgi_answer_refusal(FILE* out);

// The value of `name`, repeated names joined with "\n" in arrival order; null
// when the name is absent or its value empty. Valid until the process ends.
const char* cgi_value(const char* name);

// Whether the request holds `name` at all, also with an empty value.
bool cgi_present(const char* name);

// Forgets the decoded request so that a test can read another one. Pointers
// returned earlier become invalid.
void cgi_forget_request();
