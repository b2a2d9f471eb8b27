// Test fixtures of the plotter's request readers: a request and geometry as
// the driver prepares them, a writable argument vector, and a CGI GET request.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cgi.h"
#include "common/config.h"
#include "plotter/cgi_params.h"
#include "plotter/plot_options.h"
#include "plotter/plot_request.h"

// The whole content of the file at `path`; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return out;
  int c;
  while ((c = fgetc(f)) != EOF) out += static_cast<char>(c);
  fclose(f);
  return out;
}

// Request, geometry and a writable argument vector as the driver prepares them.
class RequestTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);
    config.verbosity = 0;
    req = PlotRequest{};
    geo = PlotGeometry{};  // the readers start it from the defaults (request_start)
  }
  void TearDown() override { config.verbosity = 0; }

  char** args(const std::vector<std::string>& words) {
    storage = words;
    argv.clear();
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv.data();
  }
  int argc() const { return static_cast<int>(storage.size()); }
  void read(const std::vector<std::string>& words) {
    char** v = args(words);
    read_options(argc(), v, &req, &geo);
  }

  PlotRequest req;
  PlotGeometry geo;
  std::vector<std::string> storage;
  std::vector<char*> argv;
};

// CGI requests, read through our CGI layer from a GET query string.
class CgiParamsTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    cgi_forget_request();
  }
  void TearDown() override {
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
    cgi_forget_request();
    RequestTest::TearDown();
  }
  void get(const char* query) {
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query, 1);
    ASSERT_EQ(cgi_read_request_from(stdin), 0);
    read_cgi_params(&req, &geo);
  }
};
