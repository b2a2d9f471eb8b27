// Tests of our CGI layer: GET, urlencoded POST and multipart bodies, the
// offline mode, the joining of repeated names and the lookup rules.
#include "common/cgi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class CgiTest : public testing::Test {
 protected:
  void SetUp() override {
    cgi_forget_request();
    for (const char* v : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH"}) unsetenv(v);
  }
  void TearDown() override { SetUp(); }

  // Reads a request whose body (or offline input) is `body`.
  int read_with_body(const std::string& body) {
    FILE* in = tmpfile();
    fwrite(body.data(), 1, body.size(), in);
    rewind(in);
    int rc = cgi_read_request_from(in);
    fclose(in);
    return rc;
  }
  void post(const char* type, const std::string& body) {
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", type, 1);
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    ASSERT_EQ(read_with_body(body), 0);
  }
};

std::string value(const char* name) {
  const char* v = cgi_value(name);
  return v != nullptr ? v : "<none>";
}

TEST_F(CgiTest, GetQueryStringWithFormDecoding) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", "title=a+b%2Fc&iid=3&iid=7&empty=&t1=if%60x", 1);
  ASSERT_EQ(read_with_body(""), 0);
  EXPECT_EQ(value("title"), "a b/c");
  EXPECT_EQ(value("iid"), "3\n7");
  EXPECT_EQ(value("empty"), "<none>");
  EXPECT_EQ(value("absent"), "<none>");
  EXPECT_EQ(value("t1"), "if`x");
}

TEST_F(CgiTest, ReadOnlyOnceAndValuesStay) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", "begin=1", 1);
  ASSERT_EQ(read_with_body(""), 0);
  const char* first = cgi_value("begin");
  setenv("QUERY_STRING", "begin=2", 1);
  EXPECT_EQ(cgi_read_request_from(stdin), 0);
  EXPECT_EQ(cgi_value("begin"), first);
  EXPECT_STREQ(first, "1");
}

TEST_F(CgiTest, UrlencodedPostBody) {
  post("application/x-www-form-urlencoded", "begin=1000&end=2000&iid=3&iid=7&units=B%2Fs");
  EXPECT_EQ(value("begin"), "1000");
  EXPECT_EQ(value("end"), "2000");
  EXPECT_EQ(value("iid"), "3\n7");
  EXPECT_EQ(value("units"), "B/s");
}

TEST_F(CgiTest, PostReadsContentLengthBytesOnly) {
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
  setenv("CONTENT_LENGTH", "6", 1);
  ASSERT_EQ(read_with_body("end=12&begin=5"), 0);
  EXPECT_EQ(value("end"), "12");
  EXPECT_EQ(value("begin"), "<none>");
}

TEST_F(CgiTest, MultipartBody) {
  const std::string body =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"t1\"\r\n\r\n"
      "ifOut\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"iid\"\r\n\r\n"
      "3\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"iid\"\r\n\r\n"
      "7\r\n"
      "--XyZ--\r\n";
  post("multipart/form-data; boundary=XyZ", body);
  EXPECT_EQ(value("t1"), "ifOut");
  EXPECT_EQ(value("iid"), "3\n7");
}

TEST_F(CgiTest, OfflineModeReadsLines) {
  ASSERT_EQ(read_with_body("begin=1000\r\niid=3\nnoequals\n\niid=7\ntitle=x+y\nend=2000"), 0);
  EXPECT_EQ(value("begin"), "1000");
  EXPECT_EQ(value("iid"), "3\n7");
  EXPECT_EQ(value("title"), "x y");
  EXPECT_EQ(value("end"), "2000");
  EXPECT_EQ(value("noequals"), "<none>");
}

TEST_F(CgiTest, ShortBodyKnowsNothing) {
  setenv("REQUEST_METHOD", "POST", 1);
  setenv("CONTENT_TYPE", "application/x-www-form-urlencoded", 1);
  setenv("CONTENT_LENGTH", "100", 1);
  EXPECT_EQ(read_with_body("begin=1"), -1);
  EXPECT_EQ(value("begin"), "<none>");
}

}  // namespace
