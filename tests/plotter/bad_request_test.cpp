// Tests of the answer to a CGI request that cannot be drawn.
#include "plotter/bad_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/plotter/request_fixture.h"

namespace {

// Feeds query strings through the fixture's get and checks both the return value of
// cgi_require_span and the exact response it writes: nothing when begin and end are present,
// otherwise a 400 answer with one line per absent or empty parameter.
TEST_F(CgiParamsTest, MissingSpanIsABadRequest) {
  struct {
    const char* query;
    int result;
    const char* answer;
  } cases[] = {
      {"begin=1&end=2", 0, ""},
      {"end=2", -1,
       "Status: 400 Bad Request\nContent-type: text/plain\n\nMissing parameter: begin\n"},
      {"begin=1&end=", -1,
       "Status: 400 Bad Request\nContent-type: text/plain\n\nMissing parameter: end\n"},
      {"t1=x", -1,
       "Status: 400 Bad Request\nContent-type: text/plain\n\nMissing parameter: begin\n"
       "Missing parameter: end\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    get(c.query);
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    EXPECT_EQ(cgi_require_span(out), c.result) << c.query;
    // Closing the memory stream brings buf and len up to date, so it comes before the comparison.
    fclose(out);
    EXPECT_EQ(std::string(buf, len), c.answer) << c.query;
    free(buf);
    TearDown();
  }
}

}  // namespace
