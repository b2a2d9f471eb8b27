// Browser test of the graph page: headless Chromium, driven over its DevTools
// pipe, loads the page from lighttpd (the shipped configuration, kelpplot as
// the CGI) over the private MariaDB holding known rows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/harness.h"

namespace {

constexpr double kWaitSeconds = 30;  // for one answer or one page state

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// `text` as a JSON string literal.
std::string json_quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The string value of the first "key":"..." in `message`, unescaped ("" when absent).
std::string json_string(const std::string& message, const std::string& key) {
  const std::string start = "\"" + key + "\":\"";
  size_t i = message.find(start);
  if (i == std::string::npos) return "";
  std::string out;
  for (i += start.size(); i < message.size() && message[i] != '"'; i++) {
    if (message[i] != '\\' || i + 1 >= message.size()) {
      out += message[i];
      continue;
    }
    char e = message[++i];
    if (e == 'n') {
      out += '\n';
    } else if (e == 't') {
      out += '\t';
    } else if (e == 'u') {
      out += '?';
      i += 4;
    } else {
      out += e;
    }
  }
  return out;
}

std::vector<unsigned char> base64_decode(const std::string& text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const char* p = c == '\0' ? nullptr : strchr(kAlphabet, c);
    if (p == nullptr) continue;
    bits = (bits << 6) | static_cast<unsigned>(p - kAlphabet);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// Headless Chromium with --remote-debugging-pipe: commands go to its fd 3,
// answers and events come from its fd 4, each a JSON text ended by a NUL.
// The process group is killed when the object goes.
class Browser {
 public:
  Browser() = default;
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  ~Browser() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts Chromium with a fresh profile in `profile`; its output goes to `log`.
  // Returns 0 when started.
  int start(const std::string& profile, const std::string& log) {
    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0) return -1;
    if (pipe2(answers, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> args = {
        "chromium", "--headless", "--remote-debugging-pipe", "--user-data-dir=" + profile,
        "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
        "--window-size=1000,900"};
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    pid_ = fork();
    if (pid_ < 0) return -1;
    if (pid_ == 0) {
      setpgid(0, 0);
      // Out of the way of 3 and 4 first, then into place (dup2 clears CLOEXEC).
      int in = fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
      int out = fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
      int logfd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (in < 0 || out < 0 || logfd < 0 || null < 0) _exit(127);
      dup2(null, 0);
      dup2(logfd, 1);
      dup2(logfd, 2);
      dup2(in, 3);
      dup2(out, 4);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    close(commands[0]);
    close(answers[1]);
    to_ = commands[1];
    from_ = answers[0];
    return 0;
  }

  // Sends one command and returns its answer ("" after kWaitSeconds or when
  // the browser went away).
  std::string call(const std::string& method, const std::string& params,
                   const std::string& session = "") {
    const int id = next_id_++;
    std::string msg = "{\"id\":" + std::to_string(id) + ",";
    if (!session.empty()) msg += "\"sessionId\":" + json_quote(session) + ",";
    msg += "\"method\":" + json_quote(method) + ",\"params\":" + params + "}";
    msg.push_back('\0');
    if (write(to_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return "";
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    const double deadline = now_seconds() + kWaitSeconds;
    for (;;) {
      std::string answer = read_message(deadline);
      if (answer.empty() || answer.compare(0, prefix.size(), prefix) == 0) return answer;
    }
  }

  // Evaluates a JavaScript expression in the page; its string result, or "".
  std::string eval(const std::string& session, const std::string& expression) {
    std::string answer = call("Runtime.evaluate",
                              "{\"expression\":" + json_quote(expression) +
                                  ",\"returnByValue\":true}",
                              session);
    if (answer.find("\"exceptionDetails\"") != std::string::npos) return "";
    return json_string(answer, "value");
  }

 private:
  std::string read_message(double deadline) {
    for (;;) {
      size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string msg = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return msg;
      }
      const double left = deadline - now_seconds();
      if (left <= 0) return "";
      pollfd p = {from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) return "";
      char chunk[65536];
      ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int next_id_ = 1;
  std::string buffer_;
};

// The state of the graph image as the page script sees it:
// "<loaded|wait> <width>x<height> <requests> <src>", requests being how many
// CGI requests the page has sent so far.
constexpr const char* kGraphState =
    "(function(){var g=document.getElementById('graph');"
    "var n=performance.getEntriesByType('resource').filter(function(e){"
    "return e.name.indexOf('/cgi-bin/kelpplot?')>=0;}).length;"
    "return (g.complete&&g.naturalWidth>0?'loaded':'wait')+' '+g.naturalWidth+'x'+"
    "g.naturalHeight+' '+n+' '+g.src;})()";

struct GraphState {
  bool loaded = false;
  std::string size;
  int requests = 0;
  std::string src;
};

GraphState parse_state(const std::string& text) {
  GraphState s;
  char word[16] = "", size[32] = "";
  int requests = 0, used = 0;
  if (sscanf(text.c_str(), "%15s %31s %d %n", word, size, &requests, &used) >= 3) {
    s.loaded = strcmp(word, "loaded") == 0;
    s.size = size;
    s.requests = requests;
    s.src = text.substr(static_cast<size_t>(used));
  }
  return s;
}

// Waits until the graph has loaded from a source other than `old_src`.
GraphState wait_for_graph(Browser& browser, const std::string& session,
                          const std::string& old_src) {
  const double deadline = now_seconds() + kWaitSeconds;
  GraphState s;
  while (now_seconds() < deadline) {
    s = parse_state(browser.eval(session, kGraphState));
    if (s.loaded && s.src != old_src) return s;
    usleep(100 * 1000);
  }
  return s;
}

// The value of one query parameter of `url` (0 when absent).
long long url_number(const std::string& url, const std::string& name) {
  size_t i = url.find("&" + name + "=");
  if (i == std::string::npos) i = url.find("?" + name + "=");
  if (i == std::string::npos) return 0;
  return atoll(url.c_str() + i + name.size() + 2);
}

class WebBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    // lighttpd runs the CGI as nobody when the test runs as root.
    chmod(dir_.path().c_str(), 0755);
    ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `web_in`"), 0);
    ASSERT_EQ(run_sql("CREATE TABLE `web_in` LIKE `traffic`"), 0);
    // Four hours of rows, one every 300 s, 1 to 5 kB/s.
    const long long now = time(nullptr);
    std::string insert = "INSERT INTO `web_in` VALUES ";
    for (int k = 0; k < 48; k++) {
      if (k > 0) insert += ",";
      insert += "(7, FROM_UNIXTIME(" + std::to_string(now - k * 300) + "), " +
                std::to_string(300000LL * (1 + k % 5)) + ")";
    }
    ASSERT_EQ(run_sql(insert), 0);
    ASSERT_EQ(write_file(dir_.file("kelp.conf"),
                         "Interval\t300\nDB_Host\t127.0.0.1\nDB_Database\tkelp\n"
                         "DB_User\tsnmp\nDB_Pass\tsnmp\n"),
              0);
    RunResult web = run_program("bash", {source_dir() + "/scripts/testweb", "start",
                                         dir_.file("web"), bin_dir() + "/kelpplot",
                                         dir_.file("kelp.conf")});
    ASSERT_TRUE(web.exited && web.exit_code == 0) << web.out << web.err;
    started_ = true;
    std::string env = read_file(dir_.file("web/web.env"));
    port_ = atoi(env.c_str() + env.find('=') + 1);
    ASSERT_GT(port_, 0) << env;
  }

  void TearDown() override {
    if (started_) run_program("bash", {source_dir() + "/scripts/testweb", "stop", dir_.file("web")});
    run_sql("DROP TABLE IF EXISTS `web_in`");
  }

  TempDir dir_;
  bool started_ = false;
  int port_ = 0;
};

TEST_F(WebBrowserTest, GraphLoadsAtTheRequestedSizeAndANewSpanRequestsANewImage) {
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string page = "http://127.0.0.1:" + std::to_string(port_) +
                           "/#t1=web_in&t2=&iids=7&xplot=400&yplot=100";
  std::string answer = browser.call("Target.createTarget", "{\"url\":" + json_quote(page) + "}");
  std::string target = json_string(answer, "targetId");
  ASSERT_FALSE(target.empty()) << "no page target: " << answer << "\n"
                               << read_file(dir_.file("chromium.log"));
  answer = browser.call("Target.attachToTarget",
                        "{\"targetId\":" + json_quote(target) + ",\"flatten\":true}");
  std::string session = json_string(answer, "sessionId");
  ASSERT_FALSE(session.empty()) << answer;

  // The first graph: the page's default span of 4 hours, at 400 x 100 plus
  // the fixed borders (70 wide, 70 + 20 high).
  GraphState first = wait_for_graph(browser, session, "");
  ASSERT_TRUE(first.loaded) << "graph not loaded: " << first.size << " " << first.src;
  EXPECT_EQ(first.size, "470x190");
  EXPECT_EQ(first.requests, 1);
  EXPECT_EQ(url_number(first.src, "end") - url_number(first.src, "begin"), 14400) << first.src;
  EXPECT_EQ(url_number(first.src, "iid"), 7) << first.src;

  // Another span: a new request, a new image of the same size.
  EXPECT_EQ(browser.eval(session,
                         "(function(){var s=document.getElementById('span');s.value='86400';"
                         "s.dispatchEvent(new Event('change'));return 'changed';})()"),
            "changed");
  GraphState second = wait_for_graph(browser, session, first.src);
  ASSERT_TRUE(second.loaded) << "no new graph: " << second.src;
  EXPECT_NE(second.src, first.src);
  EXPECT_EQ(second.size, "470x190");
  EXPECT_EQ(second.requests, 2);
  EXPECT_EQ(url_number(second.src, "end") - url_number(second.src, "begin"), 86400)
      << second.src;
  EXPECT_NE(browser.eval(session, "document.getElementById('status').className"), "error");

  // What a person would see, kept beside the test binaries.
  answer = browser.call("Page.captureScreenshot", "{\"format\":\"png\"}", session);
  std::vector<unsigned char> png = base64_decode(json_string(answer, "data"));
  ASSERT_GT(png.size(), 8u);
  std::string shot = bin_dir() + "/web_browser_test.png";
  write_file(shot, std::string(png.begin(), png.end()));
  printf("screenshot: %s\n", shot.c_str());
}

}  // namespace
