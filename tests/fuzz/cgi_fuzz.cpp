// Fuzz target for the CGI request: any GET query, urlencoded or multipart POST
// body (with a CONTENT_LENGTH that may not match it) or offline input is decoded
// by our CGI layer and read by read_cgi_params into a request within its slots.
//
// Input: byte 0 picks the method (0 GET, 1 urlencoded POST, 2 multipart POST,
// 3 offline: no method, lines on standard input); byte 1 is the signed skew of
// CONTENT_LENGTH against the body (127: a huge length, -128: not a number);
// the rest is the query string (up to a NUL) or the body.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/cgi.h"
#include "common/config.h"
#include "common/console.h"
#include "common/diag.h"
#include "plotter/bad_request.h"
#include "plotter/cgi_params.h"
#include "plotter/debug_log.h"
#include "plotter/plot_request.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kBoundary = "kelpfuzzboundary";

void cgi_fuzz_environment(uint8_t method, int8_t skew, const uint8_t* body, size_t size) {
  unsetenv("REQUEST_METHOD");
  unsetenv("QUERY_STRING");
  unsetenv("CONTENT_LENGTH");
  unsetenv("CONTENT_TYPE");
  setenv("SERVER_NAME", "127.0.0.1", 1);
  if (method == 0) {
    std::string query(reinterpret_cast<const char*>(body), strnlen(reinterpret_cast<const char*>(body), size));
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    return;
  }
  if (method == 3) return;
  char length[32];
  if (skew == 127) {
    snprintf(length, sizeof length, "%s", "99999999999999999999");
  } else if (skew == -128) {
    snprintf(length, sizeof length, "%s", "12abc");
  } else {
    snprintf(length, sizeof length, "%lld", static_cast<long long>(size) + skew);
  }
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_LENGTH", length, 1);
  if (method == 1) {
    setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
  } else {
    char type[96];
    snprintf(type, sizeof type, "multipart/form-data; boundary=%s", kBoundary);
    setenv("CONTENT_TYPE", type, 1);
  }
}

// A "debug" parameter opens a log in /tmp named by the time of day: close it,
// remove that file (found by its inode) and go back to the quiet stream.
void cgi_fuzz_drop_debug_log() {
  if (diag_stream == fuzz_quiet_stream()) return;
  struct stat open_log;
  if (fstat(fileno(diag_stream), &open_log) == 0) {
    const time_t now = time(nullptr);
    for (time_t t = now; t >= now - 3; t--) {
      struct tm local;
      localtime_r(&t, &local);
      char tag[64];
      format_timestamp_tag(tag, sizeof tag, &local);
      char path[128];
      snprintf(path, sizeof path, "%s.%s", kDebugLogName, tag);
      struct stat candidate;
      if (stat(path, &candidate) == 0 && candidate.st_ino == open_log.st_ino &&
          candidate.st_dev == open_log.st_dev) {
        unlink(path);
        break;
      }
    }
  }
  close_debug_log();  // back to the quiet stream
}

void cgi_fuzz_check_text(const char* s) {
  if (s != nullptr) (void)strlen(s);  // ASan: the text lies in live memory
}

void cgi_fuzz_check(const PlotRequest& req, const PlotGeometry& geo) {
  if (req.ntables < 0 || req.ntables > kMaxTables) abort();
  if (req.niids < 0 || req.niids > kMaxIids) abort();
  for (int i = 0; i < req.ntables; i++) {
    if (req.tables[i] == nullptr) abort();  // slots given with a gap are closed up
    cgi_fuzz_check_text(req.tables[i]);
  }
  for (int i = 0; i < kMaxTables; i++) cgi_fuzz_check_text(req.tablenames[i]);
  if (req.configfile != nullptr || req.outputfile != nullptr) abort();  // never from the web
  if (geo.xplot < kMinXplot || geo.xplot > kMaxXplot) abort();
  if (geo.yplot < kMinYplot || geo.yplot > kMaxYplot) abort();
  if (geo.borderb < kMinBorderb || geo.borderb > kMaxBorderb) abort();
  if (geo.units == nullptr) abort();
  cgi_fuzz_check_text(geo.units);
  cgi_fuzz_check_text(geo.title);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  if (size < 2) return 0;
  const uint8_t method = data[0] % 4;
  const int8_t skew = static_cast<int8_t>(data[1]);
  const uint8_t* body = data + 2;
  const size_t body_size = size - 2;

  config_defaults(&config);
  cgi_fuzz_environment(method, skew, body, body_size);
  FILE* in = fopen(fuzz_input_file(body, body_size), "r");
  if (in == nullptr) abort();
  cgi_forget_request();
  cgi_debug(0, nullptr);
  cgi_read_request_from(in);
  fclose(in);

  PlotRequest req{};
  PlotGeometry geo{};
  geo.xplot = 500;
  geo.yplot = 150;
  geo.borderb = 70;
  read_cgi_params(&req, &geo);
  cgi_fuzz_drop_debug_log();
  cgi_fuzz_check(req, geo);
  cgi_answer_refusal(fuzz_quiet_stream());
  cgi_require_span(fuzz_quiet_stream());
  config.verbosity.store(0, std::memory_order_relaxed);
  return 0;
}
