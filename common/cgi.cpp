// Our CGI layer over cgicc: the request is decoded once into name/value pairs
// that stay valid until the process ends; repeated names are joined with "\n".
#include "common/cgi.h"

#include <cgicc/CgiInput.h>
#include <cgicc/CgiUtils.h>
#include <cgicc/Cgicc.h>
#include <stdio.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>

namespace {

int cgi_level = 0;
FILE* cgi_log = nullptr;  // null means standard error
bool cgi_read_done = false;
CgiRefusal cgi_refused = kCgiAccepted;
std::string cgi_nul_name;  // the name whose value held a NUL byte
// Node-based, so the value pointers handed out stay put.
std::map<std::string, std::string> cgi_pairs;

// The request body comes from a stdio stream instead of std::cin.
class CgiFileInput : public cgicc::CgiInput {
 public:
  explicit CgiFileInput(FILE* in) : in_(in) {}
  size_t read(char* data, size_t length) override { return fread(data, 1, length, in_); }
  std::string getenv(const char* name) override {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
  }

 private:
  FILE* in_;
};

FILE* cgi_trace() { return cgi_log != nullptr ? cgi_log : stderr; }

// A value is kept whole or not at all: one holding a NUL byte would be cut at
// it by every reader of C strings, so it refuses the request.
void cgi_add_pair(const std::string& name, const std::string& value) {
  if (value.find('\0') != std::string::npos) {
    if (cgi_refused == kCgiAccepted) cgi_nul_name = name;
    cgi_refused = kCgiNulInValue;
    return;
  }
  auto [it, fresh] = cgi_pairs.try_emplace(name, value);
  if (!fresh) {
    it->second += '\n';
    it->second += value;
  }
  if (cgi_level > 0) {
    fprintf(cgi_trace(), "cgi: %s=%s\n", name.c_str(), value.c_str());
  }
}

// One offline line without its end: "name=value", form-decoded; others are skipped.
void cgi_offline_line(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return;
  cgi_add_pair(cgicc::form_urldecode(line.substr(0, eq)),
               cgicc::form_urldecode(line.substr(eq + 1)));
}

// Without a request method: name=value lines until end of input. Lines are
// taken with their length, so a NUL byte in one stays in it.
void cgi_read_offline(FILE* in) {
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&buf, &cap, in)) > 0) {
    std::string line(buf, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) cgi_offline_line(line);
  }
  free(buf);
}

// What CONTENT_LENGTH allows: accepted when absent or a decimal number up to
// kCgiMaxBody; too large for a longer decimal number; malformed otherwise.
CgiRefusal cgi_body_length_check() {
  const char* v = std::getenv("CONTENT_LENGTH");
  if (v == nullptr || v[0] == '\0') return kCgiAccepted;
  unsigned long long n = 0;
  bool over = false;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kCgiMalformedBody;
    if (!over) n = n * 10 + static_cast<unsigned>(*p - '0');
    over = over || n > kCgiMaxBody;
  }
  return over ? kCgiBodyTooLarge : kCgiAccepted;
}

// cgicc reports I/O and allocation trouble by exceptions (a body shorter than
// CONTENT_LENGTH among them); they end here.
void cgi_read_online(FILE* in) {
  cgi_refused = cgi_body_length_check();
  if (cgi_refused != kCgiAccepted) {
    if (cgi_level > 0) fprintf(cgi_trace(), "cgi: bad CONTENT_LENGTH\n");
    return;
  }
  try {
    CgiFileInput input(in);
    cgicc::Cgicc cgi(&input);
    for (const cgicc::FormEntry& e : *cgi) cgi_add_pair(e.getName(), e.getValue());
  } catch (const std::exception& e) {
    cgi_refused = kCgiMalformedBody;
    if (cgi_level > 0) fprintf(cgi_trace(), "cgi: %s\n", e.what());
  }
}

// `name` for a text/plain answer: bytes outside printable ASCII become '?'.
std::string cgi_printable(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c < 0x20 || c > 0x7e) c = '?';
  return out;
}

}  // namespace

void cgi_debug(int level, FILE* log) {
  cgi_level = level;
  if (log != nullptr) cgi_log = log;
}

int cgi_read_request() { return cgi_read_request_from(stdin); }

int cgi_read_request_from(FILE* in) {
  if (cgi_read_done) return 0;
  cgi_read_done = true;
  const char* method = std::getenv("REQUEST_METHOD");
  if (method == nullptr || method[0] == '\0')
    cgi_read_offline(in);
  else
    cgi_read_online(in);
  if (cgi_refused == kCgiAccepted) return 0;
  cgi_pairs.clear();
  return -1;
}

CgiRefusal cgi_refusal() { return cgi_refused; }

int cgi_answer_refusal(FILE* out) {
  switch (cgi_refused) {
    case kCgiAccepted:
      return 0;
    case kCgiBodyTooLarge:
      fprintf(out,
              "Status: 413 Request Entity Too Large\nContent-type: text/plain\n\n"
              "Request body too large: at most %llu bytes\n",
              kCgiMaxBody);
      break;
    case kCgiMalformedBody:
      fputs("Status: 400 Bad Request\nContent-type: text/plain\n\nMalformed request body\n", out);
      break;
    case kCgiNulInValue:
      fprintf(out,
              "Status: 400 Bad Request\nContent-type: text/plain\n\n"
              "NUL byte in the value of %s\n",
              cgi_printable(cgi_nul_name).c_str());
      break;
  }
  fflush(out);
  return -1;
}

const char* cgi_value(const char* name) {
  auto it = cgi_pairs.find(name);
  if (it == cgi_pairs.end() || it->second.empty()) return nullptr;
  return it->second.c_str();
}

bool cgi_present(const char* name) { return cgi_pairs.count(name) != 0; }

void cgi_forget_request() {
  cgi_pairs.clear();
  cgi_read_done = false;
  cgi_refused = kCgiAccepted;
  cgi_nul_name.clear();
}
