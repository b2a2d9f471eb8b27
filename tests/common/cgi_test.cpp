// Tests of our CGI layer: GET, urlencoded POST and multipart bodies, the
// offline mode, the joining of repeated names and the lookup rules.
#include "common/cgi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Feeds the CGI reader made-up requests and checks what the lookup functions then give. The
// fixture sets the CGI environment variables, hands the body over as a temporary stream and clears
// both the variables and the reader's memory around each test, because the reader keeps its first
// request for the life of the process. The tests go from well-formed GET, POST, multipart and
// offline input to requests that are refused, where the refusal code, the loss of all values and
// the exact HTTP answer are compared.
class CgiTest : public testing::Test {
 protected:
  void SetUp() override {
    // Without this the second test would still see the first one's values, since a request already
    // read is not read again.
    cgi_forget_request();
    for (const char* v : {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_TYPE", "CONTENT_LENGTH"}) unsetenv(v);
  }
  // The same clearing serves at the end, so that no request variable set here leaks into other
  // tests of the process.
  void TearDown() override { SetUp(); }

  // Reads a request whose body (or offline input) is `body`.
  int read_with_body(const std::string& body) {
    FILE* in = tmpfile();
    fwrite(body.data(), 1, body.size(), in);
    // The stream stands at its end after the write; the rewind flushes it and lets the reader
    // start at the first byte.
    rewind(in);
    int rc = cgi_read_request_from(in);
    fclose(in);
    return rc;
  }
  // Declares exactly the body's own size as its length, so it suits only requests that must be
  // accepted; tests of wrong lengths set the variables themselves.
  void post(const char* type, const std::string& body) {
    setenv("REQUEST_METHOD", "POST", 1);
    setenv("CONTENT_TYPE", type, 1);
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    ASSERT_EQ(read_with_body(body), 0);
  }
};

// Turns a null result into a visible word, because building a std::string from a null pointer is
// undefined.
std::string value(const char* name) {
  const char* v = cgi_value(name);
  return v != nullptr ? v : "<none>";
}

TEST_F(CgiTest, GetQueryStringWithFormDecoding) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", "title=a+b%2Fc&iid=3&iid=7&empty=&t1=if%60x", 1);
  ASSERT_EQ(read_with_body(""), 0);
  EXPECT_EQ(value("title"), "a b/c");
  // Repeated names are joined by a newline in the order given: iid=3 and iid=7 become "3\n7".
  EXPECT_EQ(value("iid"), "3\n7");
  EXPECT_EQ(value("empty"), "<none>");
  EXPECT_EQ(value("absent"), "<none>");
  EXPECT_EQ(value("t1"), "if`x");
  // An empty value is no value, but the name was given.
  EXPECT_TRUE(cgi_present("empty"));
  EXPECT_TRUE(cgi_present("iid"));
  EXPECT_FALSE(cgi_present("absent"));
}

TEST_F(CgiTest, ReadOnlyOnceAndValuesStay) {
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", "begin=1", 1);
  ASSERT_EQ(read_with_body(""), 0);
  const char* first = cgi_value("begin");
  // The second request differs on purpose: had it been read, begin would be 2. The pointer
  // comparison also demands that the first value stays where it was.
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
  // Six bytes of the body are "end=12"; the rest, "&begin=5", lies past the declared length and
  // must not become a value.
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
  // SetUp left REQUEST_METHOD unset, which selects the offline lines. The input mixes CRLF and LF
  // ends, a line without an equals sign, an empty line and a last line without a newline.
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
  // The body has only 7 of the 100 bytes promised, so even the complete pair begin=1 must not be
  // kept.
  setenv("CONTENT_LENGTH", "100", 1);
  EXPECT_EQ(read_with_body("begin=1"), -1);
  EXPECT_EQ(value("begin"), "<none>");
}

// A request that cannot be read whole is refused, with the reason it gets.
TEST_F(CgiTest, RefusedRequestsAndTheirAnswers) {
  const std::string bad = "Status: 400 Bad Request\nContent-type: text/plain\n\n";
  const std::string malformed = bad + "Malformed request body\n";
  const std::string too_large =
      "Status: 413 Request Entity Too Large\nContent-type: text/plain\n\n"
      "Request body too large: at most 1048576 bytes\n";
  const std::string form = "application/x-www-form-urlencoded";
  struct Row {
    const char* name;
    const char* method;  // "" reads the offline lines
    // The rows holding a raw NUL give std::string an explicit size, since a plain literal would
    // end at the NUL: "begin=1", the NUL and "x" make 9 bytes.
    std::string type, length, body, query;
    CgiRefusal refusal;
    std::string answer;
  } rows[] = {
      {"good POST", "POST", form, "7", "begin=1", "", kCgiAccepted, ""},
      {"length not a number", "POST", form, "12abc", "begin=1", "", kCgiMalformedBody, malformed},
      {"length negative", "POST", form, "-1", "begin=1", "", kCgiMalformedBody, malformed},
      {"length with a sign", "POST", form, "+7", "begin=1", "", kCgiMalformedBody, malformed},
      {"body shorter than its length", "POST", form, "100", "begin=1", "", kCgiMalformedBody,
       malformed},
      {"length at the bound, short body", "POST", form, "1048576", "begin=1", "",
       kCgiMalformedBody, malformed},
      {"length over the bound", "POST", form, "1048577", "begin=1", "", kCgiBodyTooLarge,
       too_large},
      {"length of 20 digits", "POST", form, "99999999999999999999", "begin=1", "",
       kCgiBodyTooLarge, too_large},
      {"NUL in a GET value", "GET", "", "", "", "t1=traffic%00secret&begin=1", kCgiNulInValue,
       bad + "NUL byte in the value of t1\n"},
      {"NUL in a POST value", "POST", form, "22", "begin=1&t2=a%00b&end=2", "", kCgiNulInValue,
       bad + "NUL byte in the value of t2\n"},
      {"raw NUL in a POST value", "POST", form, "9", std::string("begin=1\0x", 9), "",
       kCgiNulInValue, bad + "NUL byte in the value of begin\n"},
      {"NUL in an offline line", "", "", "", std::string("begin=1\nt1=a\0b\n", 15), "",
       kCgiNulInValue, bad + "NUL byte in the value of t1\n"},
      {"the name shown printable", "GET", "", "", "", "a%0Ab=x%00", kCgiNulInValue,
       bad + "NUL byte in the value of a?b\n"},
      {"NUL in a name only", "GET", "", "", "", "t1%00=x&begin=1", kCgiAccepted, ""},
  };
  for (const Row& r : rows) {
    // All rows run inside one test, so the request of the row before has to be cleared by hand.
    SetUp();
    if (r.method[0] != '\0') setenv("REQUEST_METHOD", r.method, 1);
    if (!r.type.empty()) setenv("CONTENT_TYPE", r.type.c_str(), 1);
    if (!r.length.empty()) setenv("CONTENT_LENGTH", r.length.c_str(), 1);
    if (!r.query.empty()) setenv("QUERY_STRING", r.query.c_str(), 1);
    EXPECT_EQ(read_with_body(r.body), r.refusal == kCgiAccepted ? 0 : -1) << r.name;
    EXPECT_EQ(cgi_refusal(), r.refusal) << r.name;
    // Refusal drops the whole request: begin is unknown even where begin=1 was well formed and
    // only another name held the NUL.
    if (r.refusal != kCgiAccepted) {
      EXPECT_EQ(value("begin"), "<none>") << r.name;
    }
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    EXPECT_EQ(cgi_answer_refusal(out), r.refusal == kCgiAccepted ? 0 : -1) << r.name;
    // The memory stream settles buf and len when it is closed, so the comparison comes after this
    // and the buffer is freed last.
    fclose(out);
    EXPECT_EQ(std::string(buf, len), r.answer) << r.name;
    free(buf);
  }
}

}  // namespace
