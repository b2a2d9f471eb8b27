// Our CGI layer over cgicc: the request is decoded once into name/value pairs
// that stay valid until the process ends; repeated names are joined with "\n".
#include "common/cgi.h"

#include <cgicc/CgiInput.h>
#include <cgicc/CgiUtils.h>
#include <cgicc/Cgicc.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <string>

namespace {

constexpr size_t kCgiLineChunk = 512;
// Largest request body taken: cgicc allocates and clears CONTENT_LENGTH bytes
// before it reads, and a graph request is a few hundred bytes.
constexpr unsigned long long kCgiMaxBody = 1 << 20;

int cgi_level = 0;
FILE* cgi_log = nullptr;  // null means standard error
bool cgi_read_done = false;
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

void cgi_add_pair(const std::string& name, const std::string& value) {
  auto [it, fresh] = cgi_pairs.try_emplace(name, value);
  if (!fresh) {
    it->second += '\n';
    it->second += value;
  }
  if (cgi_level > 0) {
    fprintf(cgi_log != nullptr ? cgi_log : stderr, "cgi: %s=%s\n", name.c_str(), value.c_str());
  }
}

// One offline line without its end: "name=value", form-decoded; others are skipped.
void cgi_offline_line(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return;
  cgi_add_pair(cgicc::form_urldecode(line.substr(0, eq)),
               cgicc::form_urldecode(line.substr(eq + 1)));
}

// Without a request method: name=value lines until end of input.
void cgi_read_offline(FILE* in) {
  std::string line;
  char chunk[kCgiLineChunk];
  while (fgets(chunk, sizeof chunk, in) != nullptr) {
    line += chunk;
    if (line.empty() || line.back() != '\n') continue;  // a NUL byte can leave it empty
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    cgi_offline_line(line);
    line.clear();
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) cgi_offline_line(line);
}

// 1 when CONTENT_LENGTH is absent or a decimal number up to kCgiMaxBody.
int cgi_body_length_ok() {
  const char* v = std::getenv("CONTENT_LENGTH");
  if (v == nullptr || v[0] == '\0') return 1;
  unsigned long long n = 0;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > kCgiMaxBody) return 0;
  }
  return 1;
}

// cgicc reports I/O and allocation trouble by exceptions; they end here.
int cgi_read_online(FILE* in) {
  if (!cgi_body_length_ok()) {
    if (cgi_level > 0) fprintf(cgi_log != nullptr ? cgi_log : stderr, "cgi: bad CONTENT_LENGTH\n");
    return -1;
  }
  try {
    CgiFileInput input(in);
    cgicc::Cgicc cgi(&input);
    for (const cgicc::FormEntry& e : *cgi) cgi_add_pair(e.getName(), e.getValue());
  } catch (const std::exception& e) {
    cgi_pairs.clear();
    if (cgi_level > 0) fprintf(cgi_log != nullptr ? cgi_log : stderr, "cgi: %s\n", e.what());
    return -1;
  }
  return 0;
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
  if (method == nullptr || method[0] == '\0') {
    cgi_read_offline(in);
    return 0;
  }
  return cgi_read_online(in);
}

const char* cgi_value(const char* name) {
  auto it = cgi_pairs.find(name);
  if (it == cgi_pairs.end() || it->second.empty()) return nullptr;
  return it->second.c_str();
}

void cgi_forget_request() {
  cgi_pairs.clear();
  cgi_read_done = false;
}
