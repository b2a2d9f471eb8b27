// Browser test of the graph page: headless Chromium, driven over its DevTools
// pipe, loads the page from lighttpd (the shipped configuration, kelpplot and
// kelpinventory as the CGIs, the read-only account kelpweb) over the private
// MariaDB holding known rows: the graph builder, the overview of the inventory
// and the interface view, and an inventory row of hostile bytes.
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
#include <tuple>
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
    } else if (e == 'u' && i + 4 < message.size()) {
      // Only what the tests compare: ASCII code points as themselves, others as '?'.
      const unsigned code = static_cast<unsigned>(strtoul(message.substr(i + 1, 4).c_str(), nullptr, 16));
      out += code < 0x80 ? static_cast<char>(code) : '?';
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

  // Evaluates a JavaScript expression in the page (waiting for it when it is a
  // promise); its string result, or "".
  std::string eval(const std::string& session, const std::string& expression) {
    std::string answer = call("Runtime.evaluate",
                              "{\"expression\":" + json_quote(expression) +
                                  ",\"returnByValue\":true,\"awaitPromise\":true}",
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
                         "DB_User\tkelpweb\nDB_Pass\tkelpweb\n"),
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

// ---- the overview and the interface view ------------------------------------

// Opens `url` in a new page of `browser`; the page's session, or "".
std::string open_page(Browser& browser, const std::string& url) {
  std::string answer = browser.call("Target.createTarget", "{\"url\":" + json_quote(url) + "}");
  std::string target = json_string(answer, "targetId");
  if (target.empty()) return "";
  answer = browser.call("Target.attachToTarget",
                        "{\"targetId\":" + json_quote(target) + ",\"flatten\":true}");
  return json_string(answer, "sessionId");
}

// Evaluates `expression` until it gives a non-empty result other than "wait"
// or "absent", for kWaitSeconds at most; the last result.
std::string wait_for(Browser& browser, const std::string& session, const std::string& expression) {
  const double deadline = now_seconds() + kWaitSeconds;
  std::string result;
  while (now_seconds() < deadline) {
    result = browser.eval(session, expression);
    if (!result.empty() && result != "wait" && result != "absent") return result;
    usleep(100 * 1000);
  }
  return result;
}

// A JavaScript function body run over the section of the agent `agent`
// (variable s; "absent" while the page shows no such section).
std::string in_section(const std::string& agent, const std::string& body) {
  return "(function(){var s=null;document.querySelectorAll('#agents section.agent').forEach("
         "function(x){if(x.querySelector('h2').firstChild.textContent.trim()===" +
         json_quote(agent) + ")s=x;});if(!s)return 'absent';" + body + "})()";
}

// The names on the cards of the section, "|"-separated.
const char* kVisibleNames =
    "var n=[];s.querySelectorAll('li.card').forEach(function(li){"
    "n.push(li.querySelector('.if-name').textContent);});return n.join('|');";

// Sets the filter box as a person types into it.
std::string type_filter(const std::string& text) {
  return "(function(){var f=document.getElementById('filter');f.value=" + json_quote(text) +
         ";f.dispatchEvent(new Event('input'));return 'typed';})()";
}

// Each image of `selector` (in `scope`) that was asked for (has its src: a
// thumbnail gets it when its card comes into view), fetched again: "<type>
// <w>x<h>" from its PNG header (or "not a PNG"), "|"-separated; "wait" while
// none was asked for yet or one of them is still loading; "none" when none loaded.
std::string png_sizes(const std::string& scope, const std::string& selector) {
  return "(function(){var imgs=Array.prototype.slice.call(" + scope + ".querySelectorAll(" +
         json_quote(selector) + ")).filter(function(i){return i.getAttribute('src');});"
         "if(imgs.length===0||imgs.some(function(i){return !i.complete;}))return 'wait';"
         "var ok=imgs.filter(function(i){return i.naturalWidth>0;});"
         "if(ok.length===0)return 'none';"
         "return Promise.all(ok.map(function(i){return fetch(i.src).then(function(r){"
         "return r.arrayBuffer().then(function(b){var d=new DataView(b);"
         "var png=b.byteLength>24&&d.getUint32(0)===0x89504e47&&d.getUint32(4)===0x0d0a1a0a;"
         "return png?(r.headers.get('content-type')+' '+d.getUint32(16)+'x'+d.getUint32(20)+"
         "' natural '+i.naturalWidth+'x'+i.naturalHeight):'not a PNG';});});}))"
         ".then(function(a){return a.join('|');});})()";
}

// The four graphs of the interface view: "<span>:<loaded size>" in page order,
// or "wait" until all four have loaded.
const char* kSpanGraphs =
    "(function(){var g=document.querySelectorAll('#if-graphs img.span-graph');"
    "if(g.length!==4)return 'wait';var out=[];for(var k=0;k<g.length;k++){var i=g[k];"
    "if(!i.complete)return 'wait';var m=/[?&]begin=(\\d+)&end=(\\d+)/.exec(i.src);"
    "out.push((m?(m[2]-m[1]):'?')+':'+i.naturalWidth+'x'+i.naturalHeight);}"
    "return out.join(' ');})()";

// The number of kelpplot requests the page sent for a span of `seconds`.
std::string requests_for_span(long long seconds) {
  return "(function(){return String(performance.getEntriesByType('resource').filter("
         "function(e){var m=/cgi-bin\\/kelpplot\\?.*[?&]begin=(\\d+)&end=(\\d+)/.exec(e.name);"
         "return m&&(m[2]-m[1])===" + std::to_string(seconds) + ";}).length);})()";
}

// The same count once it is above 0, "wait" before: an entry shows only when its
// answer is complete, which on a busy machine comes after the page is drawn.
std::string requests_once_any(long long seconds) {
  return "(function(){var n=" + requests_for_span(seconds) + ";return n==='0'?'wait':n;})()";
}

// Interface rows of one agent written as kelpdiscover writes them, and a day of
// counter rows for the first of them, in the tables the page asks for.
class WebOverviewTest : public WebBrowserTest {
 protected:
  static constexpr const char* kAgent = "127.0.0.1:18801";
  static constexpr const char* kHostileAgent = "127.0.0.1:18802";

  void SetUp() override {
    WebBrowserTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* table : {"ifInOctets", "ifOutOctets"})
      ASSERT_EQ(run_sql(std::string("CREATE TABLE IF NOT EXISTS `") + table + "` LIKE `traffic`"), 0);
    clear_rows();
    ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `description`, `agent`, `if_index`, "
                      "`if_name`, `if_descr`, `if_alias`, `if_type`, `polled`) VALUES "
                      "(880001, 1000000000, 'ge-0/0/1', '127.0.0.1:18801', 1, 'ge-0/0/1', "
                      "'GigabitEthernet0/0/1', 'uplink to core', 6, 1),"
                      "(880002, 100000000, 'ge-0/0/2', '127.0.0.1:18801', 2, 'ge-0/0/2', "
                      "'GigabitEthernet0/0/2', 'printer room', 6, 1),"
                      "(880003, 100000000, 'ge-0/0/3', '127.0.0.1:18801', 3, NULL, "
                      "'ge-0/0/3', NULL, 6, 0),"
                      "(880004, 10000000, 'lo0', '127.0.0.1:18801', 4, 'lo0', 'lo0', "
                      "'loopback', 24, 1)"),
              0);
    const long long now = time(nullptr);
    for (const char* table : {"ifInOctets", "ifOutOctets"}) {
      std::string insert = std::string("INSERT INTO `") + table + "` VALUES ";
      for (int k = 0; k < 288; k++) {
        if (k > 0) insert += ",";
        insert += "(880001, FROM_UNIXTIME(" + std::to_string(now - k * 300) + "), " +
                  std::to_string(3000000LL * (1 + k % 7)) + ")";
      }
      ASSERT_EQ(run_sql(insert), 0);
    }
  }

  void TearDown() override {
    clear_rows();
    WebBrowserTest::TearDown();
  }

  // Only this test's own rows: other tests (discovery) give out ids of their own.
  void clear_rows() {
    run_sql("DELETE FROM `interface` WHERE `id` IN (880001, 880002, 880003, 880004, 880005, "
            "880006, 880007, 880010)");
    run_sql("DELETE FROM `agent` WHERE `agent` IN ('[::1]:18804', '2001:db8::5')");
    run_sql("DELETE FROM `interface` WHERE `id` BETWEEN 881001 AND 881230 "
            "AND `agent` = '127.0.0.1:18803'");
    run_sql("DELETE FROM `ifInOctets` WHERE `id` IN (880001, 880002, 880004, 880005, 881001)");
    run_sql("DELETE FROM `ifOutOctets` WHERE `id` IN (880001, 880002, 880004, 880005, 881001)");
  }

  std::string page_url(const std::string& hash = "") {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + hash;
  }

  // A screenshot of what a person sees, kept beside the test binaries.
  void keep_screenshot(Browser& browser, const std::string& session, const std::string& name) {
    std::string answer = browser.call("Page.captureScreenshot", "{\"format\":\"png\"}", session);
    std::vector<unsigned char> png = base64_decode(json_string(answer, "data"));
    std::string shot = bin_dir() + "/" + name;
    write_file(shot, std::string(png.begin(), png.end()));
    printf("screenshot: %s\n", shot.c_str());
  }
};

TEST_F(WebOverviewTest, ListsTheAgentsInterfacesFiltersThemAndOpensTheFourSpans) {
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string session = open_page(browser, page_url("#view=cards"));
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));

  // The small graphs: the agent's interfaces by name (ifName, else ifDescr),
  // in ifIndex order.
  EXPECT_EQ(wait_for(browser, session, in_section(kAgent, kVisibleNames)),
            "ge-0/0/1|ge-0/0/2|ge-0/0/3|lo0");
  EXPECT_EQ(browser.eval(session, in_section(kAgent, "return s.querySelector('.if-alias')"
                                                     ".textContent;")),
            "uplink to core");

  // Every thumbnail of the agent that loads is a PNG of the size asked for
  // (360 x 60 plot, 30 below: 430 x 110), and the one with rows loads.
  ASSERT_EQ(browser.eval(session, in_section(kAgent, "s.scrollIntoView();window.__s=s;return 'ok';")),
            "ok");
  const std::string thumbs = wait_for(browser, session, png_sizes("window.__s", "img.thumb"));
  ASSERT_NE(thumbs, "none");
  size_t count = 0;
  for (size_t start = 0; start <= thumbs.size(); count++) {
    size_t bar = thumbs.find('|', start);
    const std::string one = thumbs.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    EXPECT_EQ(one, "image/png 430x110 natural 430x110") << thumbs;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  EXPECT_GE(count, 1u);
  EXPECT_NE(wait_for(browser, session, requests_once_any(86400)), "wait");

  // The filter narrows the list: by alias, by two words, to nothing.
  EXPECT_EQ(browser.eval(session, type_filter("uplink")), "typed");
  EXPECT_EQ(browser.eval(session, in_section(kAgent, kVisibleNames)), "ge-0/0/1");
  const std::string status =
      browser.eval(session, "document.getElementById('overview-status').textContent");
  EXPECT_EQ(status.rfind("1 of ", 0), 0u) << status;
  EXPECT_NE(status.find(" interfaces match."), std::string::npos) << status;
  browser.eval(session, type_filter("18801 ge-0/0/3"));
  EXPECT_EQ(browser.eval(session, in_section(kAgent, kVisibleNames)), "ge-0/0/3");
  browser.eval(session, type_filter("no-such-interface-anywhere"));
  EXPECT_EQ(browser.eval(session, in_section(kAgent, kVisibleNames)), "absent");
  browser.eval(session, type_filter(""));
  EXPECT_EQ(browser.eval(session, in_section(kAgent, kVisibleNames)),
            "ge-0/0/1|ge-0/0/2|ge-0/0/3|lo0");
  keep_screenshot(browser, session, "web_overview_test.png");

  // A card opens the interface view: its name and the four spans, each a
  // graph of the default size (500 x 150 plot: 570 x 240).
  EXPECT_EQ(browser.eval(session, in_section(kAgent, "s.querySelector('li.card a').click();"
                                                     "return 'clicked';")),
            "clicked");
  EXPECT_EQ(wait_for(browser, session, kSpanGraphs),
            "86400:570x240 604800:570x240 2678400:570x240 31536000:570x240");
  EXPECT_EQ(browser.eval(session, "document.getElementById('if-title').textContent"), "ge-0/0/1");
  for (long long span : {604800LL, 2678400LL, 31536000LL})
    EXPECT_EQ(browser.eval(session, requests_for_span(span)), "1") << span;
  // The month and the year ask for consolidated steps, the day and the week not.
  EXPECT_EQ(browser.eval(session,
                         "Array.prototype.map.call(document.querySelectorAll("
                         "'#if-graphs img.span-graph'),function(i){return /[?&]steps=1(&|$)/"
                         ".test(i.src)?'steps':'raw';}).join(' ')"),
            "raw raw steps steps");
  EXPECT_EQ(browser.eval(session, "location.hash"), "#view=interface&id=880001");
  keep_screenshot(browser, session, "web_interface_test.png");
}

// ifAlias bytes an agent may send: quotes, markup, a backslash, NUL and bytes
// that are not UTF-8 (0xFF, a lone continuation byte).
constexpr const char* kHostileAliasHex =
    "22273e3c696d67207372633d78206f6e6572726f723d77696e646f772e6b656c70496e6a656374"
    "65643d313e3c7363726970743e77696e646f772e6b656c70496e6a65637465643d323c2f736372"
    "6970743e5c00ff80";  // "'><img src=x onerror=window.kelpInjected=1><script>...</script>\ NUL FF 80
const char* kHostileAliasText =
    "\"'><img src=x onerror=window.kelpInjected=1><script>window.kelpInjected=2</script>\\";

TEST_F(WebOverviewTest, HostileAliasShowsAsTextAndTheInventoryIsValidJson) {
  ASSERT_EQ(run_sql(std::string("INSERT INTO `interface` (`id`, `speed`, `description`, `agent`, "
                                "`if_index`, `if_name`, `if_descr`, `if_alias`, `polled`) VALUES "
                                "(880010, 0, 'x<b>y</b>', '127.0.0.1:18802', 1, "
                                "X'3c623e626f6c643c2f623e', 'd', X'") +
                        kHostileAliasHex + "', 1)"),
            0);

  // The endpoint's answer parses as JSON, and the alias comes back as the
  // bytes sent, with NUL as U+0000 and each non-UTF-8 byte as U+FFFD.
  RunResult json = run_program(
      "bash", {"-c",
               "curl -s --max-time 20 \"$0\" | python3 -c 'import json,sys\n"
               "d=json.load(sys.stdin)\n"
               "r=[i for i in d[\"interfaces\"] if i[\"id\"]==880010][0]\n"
               "print(json.dumps([r[\"name\"],r[\"alias\"],r[\"description\"],r[\"agent\"]]))'",
               page_url("cgi-bin/kelpinventory")});
  ASSERT_TRUE(json.exited && json.exit_code == 0) << json.out << json.err;
  EXPECT_EQ(json.out,
            "[\"<b>bold</b>\", \"\\\"'><img src=x onerror=window.kelpInjected=1><script>"
            "window.kelpInjected=2</script>\\\\\\u0000\\ufffd\\ufffd\", \"x<b>y</b>\", "
            "\"127.0.0.1:18802\"]\n");

  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string session = open_page(browser, page_url("#view=cards"));
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));

  // On the small graphs and in the interface view the texts are text: the same
  // characters, and no element or script came from them.
  const std::string quoted = json_quote(kHostileAliasText);
  const std::string want = quoted.substr(0, quoted.size() - 1) + "\\u0000\\ufffd\\ufffd\"";
  const std::string check =
      "var a=s.querySelector('.if-alias'),n=s.querySelector('.if-name');"
      "return [a.textContent===" + want + "?'alias same':'alias differs', n.textContent, "
      "s.querySelectorAll('b,script,img:not(.thumb)').length, typeof window.kelpInjected].join(' | ');";
  EXPECT_EQ(wait_for(browser, session, in_section(kHostileAgent, check)),
            "alias same | <b>bold</b> | 0 | undefined");
  keep_screenshot(browser, session, "web_hostile_test.png");
  browser.eval(session, "location.hash='#view=interface&id=880010';'ok'");
  EXPECT_EQ(wait_for(browser, session,
                     "(function(){var d=document.querySelectorAll('#if-details dd');"
                     "if(d.length<2)return 'wait';var alias=null;document.querySelectorAll("
                     "'#if-details dt').forEach(function(t){if(t.textContent==='Alias')"
                     "alias=t.nextSibling.textContent;});"
                     "return document.getElementById('if-title').textContent+' | '+"
                     "(alias===" + want + "?'alias same':'alias differs')+' | '+"
                     "document.querySelectorAll('#interface-view b,#interface-view script,"
                     "#if-details img').length+' | '+typeof window.kelpInjected;})()"),
            "<b>bold</b> | alias same | 0 | undefined");
  // Time for an injected handler to have run, had one been injected.
  usleep(500 * 1000);
  EXPECT_EQ(browser.eval(session, "typeof window.kelpInjected"), "undefined");
}

// A long list: the page shows 200 cards at a time and "Show more" adds the rest.
TEST_F(WebOverviewTest, ShowsALongListInSteps) {
  std::string insert =
      "INSERT INTO `interface` (`id`, `speed`, `agent`, `if_index`, `if_name`, `polled`) VALUES ";
  for (int k = 1; k <= 230; k++) {
    if (k > 1) insert += ",";
    insert += "(" + std::to_string(881000 + k) + ", 0, '127.0.0.1:18803', " + std::to_string(k) +
              ", 'port" + std::to_string(k) + "', 1)";
  }
  ASSERT_EQ(run_sql(insert), 0);
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string session = open_page(browser, page_url("#view=cards&filter=127.0.0.1:18803"));
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));
  const std::string cards =
      "var m=document.querySelector('#agents button.more');"
      "return s.querySelectorAll('li.card').length+' '+(m?m.textContent:'no button');";
  EXPECT_EQ(wait_for(browser, session, in_section("127.0.0.1:18803", cards)),
            "200 Show 30 more (200 of 230 shown)");
  browser.eval(session, "document.querySelector('#agents button.more').click();'ok'");
  EXPECT_EQ(browser.eval(session, in_section("127.0.0.1:18803", cards)), "230 no button");
  // Only the cards near the visible part asked for their graph.
  const int requests = atoi(wait_for(browser, session, requests_once_any(86400)).c_str());
  EXPECT_GT(requests, 0);
  EXPECT_LT(requests, 60);
}

// ---- the overview table, the charts and the builder's address --------------

// Rows of `id` in ifInOctets and ifOutOctets from `from` to `to` seconds ago,
// every 300 s, `per_second` octets a second.
void counter_rows(int id, int from, int to, long long per_second) {
  const long long now = time(nullptr);
  for (const char* table : {"ifInOctets", "ifOutOctets"}) {
    std::string insert = std::string("INSERT INTO `") + table + "` VALUES ";
    for (int ago = from; ago >= to; ago -= 300) {
      if (ago != from) insert += ",";
      insert += "(" + std::to_string(id) + ", FROM_UNIXTIME(" + std::to_string(now - ago) + "), " +
                std::to_string(per_second * 300) + ")";
    }
    ASSERT_EQ(run_sql(insert), 0);
  }
}

// The table's interface rows as "name:status" in page order, "|"-separated;
// "wait" until the figures were read (the status line names their time).
const char* kTableRows =
    "(function(){if(document.getElementById('table-status').textContent.indexOf(' as of ')<0)"
    "return 'wait';var n=[];document.querySelectorAll('#ov-body tr.if-row').forEach(function(r){"
    "if(+r.dataset.id<880001||+r.dataset.id>880010)return;"
    "n.push(r.querySelector('.if-name').textContent+':'+r.querySelector('.badge').textContent);});"
    "return n.join('|');})()";

// The centre of the element `selector` in the page's viewport, "x y", after
// scrolling it into view; "absent" without one.
std::string centre_of(const std::string& selector) {
  return "(function(){var e=document.querySelector(" + json_quote(selector) +
         ");if(!e)return 'absent';e.scrollIntoView({block:'center'});var r=e.getBoundingClientRect();"
         "return Math.round(r.left+r.width/2)+' '+Math.round(r.top+r.height/2)+' '+"
         "Math.round(r.width);})()";
}

void mouse(Browser& browser, const std::string& session, const char* type, int x, int y) {
  browser.call("Input.dispatchMouseEvent",
               "{\"type\":\"" + std::string(type) + "\",\"x\":" + std::to_string(x) +
                   ",\"y\":" + std::to_string(y) + ",\"button\":\"left\",\"clickCount\":1" +
                   (std::string(type) == "mouseMoved" ? "" : "") + "}",
               session);
}

// The overview table: sorted by utilisation, busiest first (those without a
// current rate last); an interface whose rows stopped is idle, with no current
// rate, one without its lines in the target list not polled;
// a click on a heading sorts by it and the address keeps the order. A row's
// sparkline is scaled to its speed, or without one to its day's maximum.
TEST_F(WebOverviewTest, TableSortsByUtilisationAndMarksIdleInterfaces) {
  counter_rows(880002, 3600, 60, 6000000);  // 48 Mbit/s on 100 Mbit/s: 48 %
  counter_rows(880004, 6 * 3600, 2 * 3600, 1000);  // stopped two hours ago
  ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `agent`, `if_index`, `if_name`, "
                    "`polled`) VALUES (881001, 0, '127.0.0.1:18803', 1, 'nospeed0', 1)"),
            0);
  counter_rows(881001, 3600, 60, 1000);  // 8 kbit/s, no speed
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string session = open_page(browser, page_url());
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));
  EXPECT_EQ(wait_for(browser, session, kTableRows),
            "ge-0/0/2:answering|ge-0/0/1:answering|ge-0/0/3:not polled|lo0:idle");
  const std::string util = browser.eval(
      session, "document.querySelector('#ov-body tr[data-id=\"880002\"] .util-cell').textContent");
  EXPECT_EQ(util, "48.0 %");
  EXPECT_EQ(browser.eval(session, "document.querySelector('#ov-body tr[data-id=\"880004\"] "
                                  ".util-cell').textContent==='\\u2013'?'no rate':'a rate'"),
            "no rate");
  keep_screenshot(browser, session, "web_table_test.png");
  EXPECT_EQ(browser.eval(session, "document.querySelector('#ov-table th[data-key=name]').click();"
                                  "location.hash"),
            "#view=overview&sort=name");
  EXPECT_EQ(browser.eval(session, kTableRows),
            "ge-0/0/1:answering|ge-0/0/2:answering|ge-0/0/3:not polled|lo0:idle");
  // Each sparkline as "scale max lines", once the row was scrolled into view
  // and its answer drawn.
  const std::string spark =
      "(function(){var out=[];['880002','881001'].forEach(function(id){"
      "var r=document.querySelector('#ov-body tr[data-id=\"'+id+'\"]');"
      "if(!r){out.push('absent');return;}r.scrollIntoView({block:'center'});"
      "var g=r.querySelector('svg.spark');out.push(g?g.getAttribute('data-scale')+' '+"
      "g.getAttribute('data-max')+' '+g.querySelectorAll('polyline').length:'wait');});"
      "return out.indexOf('wait')>=0?'wait':out.join('|');})()";
  EXPECT_EQ(wait_for(browser, session, spark), "speed 100000000 2|max 8000 2");
}

// The interface view's day chart of rows that began six hours ago and stopped
// two hours ago: no value left of the first row nor right of the last; hover
// shows the values, a drag zooms in on the time axis.
TEST_F(WebOverviewTest, ChartIsBlankWithoutRowsAndZoomsAndHovers) {
  counter_rows(880004, 6 * 3600, 2 * 3600, 1000);
  const long long now = time(nullptr);
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string session = open_page(browser, page_url("#view=interface&id=880004"));
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));
  const std::string data = wait_for(
      browser, session,
      "(function(){var c=window.kelpCharts&&kelpCharts.span86400;if(!c)return 'wait';"
      "var x=c.data[0],v=c.data[1],first=null,last=null;for(var k=0;k<x.length;k++){"
      "if(v[k]!==null&&v[k]!==undefined){if(first===null)first=x[k];last=x[k];}}"
      "return [c.scales.x.min,first,last,x.length].join(' ');})()");
  long long min = 0, first = 0, last = 0, count = 0;
  ASSERT_EQ(sscanf(data.c_str(), "%lld %lld %lld %lld", &min, &first, &last, &count), 4) << data;
  EXPECT_NEAR(min, now - 86400, 30);  // the chart spans the whole day
  EXPECT_NEAR(first, now - 6 * 3600, 30);  // but its line starts at the first row
  EXPECT_NEAR(last, now - 2 * 3600, 30);   // and is not carried on to now
  EXPECT_EQ(count, 49);
  // Hover over the middle of the line: the legend shows a value for in.
  const std::string at = wait_for(browser, session, centre_of("#if-graphs .span-chart .u-over"));
  int cx = 0, cy = 0, width = 0;
  ASSERT_EQ(sscanf(at.c_str(), "%d %d %d", &cx, &cy, &width), 3) << at;
  const int line_x = cx - width / 2 + static_cast<int>(width * (86400.0 - 4 * 3600) / 86400.0);
  mouse(browser, session, "mouseMoved", line_x, cy);
  EXPECT_EQ(wait_for(browser, session,
                     "(function(){var v=kelpCharts.span86400.root.querySelectorAll("
                     "'.u-legend .u-series')[1].querySelector('.u-value').textContent;"
                     "return v.indexOf('bps')>0?v:'wait';})()"),
            "8.0 K" "bps");
  // Drag across the middle third: the time axis then shows only that part.
  mouse(browser, session, "mousePressed", cx - width / 6, cy);
  mouse(browser, session, "mouseMoved", cx, cy);
  mouse(browser, session, "mouseMoved", cx + width / 6, cy);
  mouse(browser, session, "mouseReleased", cx + width / 6, cy);
  const std::string zoomed = wait_for(
      browser, session,
      "(function(){var s=kelpCharts.span86400.scales.x;var d=s.max-s.min;"
      "return d<80000?String(Math.round(d/3600)):'wait';})()");
  EXPECT_EQ(zoomed, "8") << "hours across after the zoom";
  keep_screenshot(browser, session, "web_chart_test.png");
}

// The builder's address holds every setting: opened again it asks for the
// same graph; a table the server does not have is named with its reason, and
// a request the plotter refuses shows the plotter's answer.
TEST_F(WebBrowserTest, BookmarkReproducesTheBuilderGraphAndReasonsAreShown) {
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const long long end = time(nullptr), begin = end - 7200;
  const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
  std::string session = open_page(browser, base + "#view=graphs&t1=web_in&t2=&iids=7&begin=" +
                                               std::to_string(begin) + "&end=" +
                                               std::to_string(end));
  ASSERT_FALSE(session.empty());
  GraphState first = wait_for_graph(browser, session, "");
  ASSERT_TRUE(first.loaded) << first.src;
  EXPECT_EQ(browser.eval(session,
                         "(function(){var p=document.getElementById('pct_on');p.checked=true;"
                         "p.dispatchEvent(new Event('change'));var u=document.getElementById('units');"
                         "u.value='bits';u.dispatchEvent(new Event('change'));return 'set';})()"),
            "set");
  GraphState changed = wait_for_graph(browser, session, first.src);
  ASSERT_TRUE(changed.loaded);
  const std::string bookmark = browser.eval(session, "location.href");
  EXPECT_NE(bookmark.find("percentile=95"), std::string::npos) << bookmark;
  EXPECT_NE(bookmark.find("units=bits"), std::string::npos) << bookmark;
  const std::string again = open_page(browser, bookmark);
  ASSERT_FALSE(again.empty());
  GraphState reopened = wait_for_graph(browser, again, "");
  ASSERT_TRUE(reopened.loaded);
  EXPECT_EQ(reopened.src, changed.src);
  EXPECT_NE(wait_for(browser, again,
                     "(function(){var c=window.kelpCharts&&kelpCharts.builder;return c?"
                     "String(c.series.length):'wait';})()"),
            "wait");

  // A table the server does not have: the chart names it with the server's reason.
  const std::string missing = open_page(browser, base + "#view=graphs&t1=nosuchtable&t2=&iids=7");
  ASSERT_FALSE(missing.empty());
  const std::string reason = wait_for(
      browser, missing,
      "(function(){var r=document.querySelector('#builder-chart .reason');"
      "return r?r.textContent:'wait';})()");
  EXPECT_NE(reason.find("nosuchtable"), std::string::npos) << reason;
  EXPECT_NE(reason.find("doesn't exist"), std::string::npos) << reason;
  // A title with a NUL byte: the plotter refuses the request; the page shows its answer.
  browser.eval(missing, "(function(){var t=document.getElementById('title');t.value='a\\u0000b';"
                        "t.dispatchEvent(new Event('change'));return 'set';})()");
  const std::string refusal = wait_for(
      browser, missing,
      "(function(){var t=document.getElementById('graph-reason').textContent;"
      "return t===''?'wait':t;})()");
  EXPECT_EQ(refusal.rfind("The plotter answered 400: ", 0), 0u) << refusal;
}

// Hostile inventory strings in the overview table: text, never markup.
TEST_F(WebOverviewTest, HostileAliasShowsAsTextInTheTable) {
  ASSERT_EQ(run_sql(std::string("INSERT INTO `interface` (`id`, `speed`, `description`, `agent`, "
                                "`if_index`, `if_name`, `if_descr`, `if_alias`, `polled`) VALUES "
                                "(880010, 0, 'x<b>y</b>', '127.0.0.1:18802', 1, "
                                "X'3c623e626f6c643c2f623e', 'd', X'") +
                        kHostileAliasHex + "', 1)"),
            0);
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string session = open_page(browser, page_url());
  ASSERT_FALSE(session.empty());
  const std::string quoted = json_quote(kHostileAliasText);
  const std::string want = quoted.substr(0, quoted.size() - 1) + "\\u0000\\ufffd\\ufffd\"";
  EXPECT_EQ(wait_for(browser, session,
                     "(function(){var r=document.querySelector('#ov-body tr[data-id=\"880010\"]');"
                     "if(!r)return 'wait';return [r.querySelector('.if-alias').textContent===" +
                         want +
                         "?'alias same':'alias differs',r.querySelector('.if-name').textContent,"
                         "document.querySelectorAll('#ov-table b,#ov-table script,#ov-table img')"
                         ".length,typeof window.kelpInjected].join(' | ');})()"),
            "alias same | <b>bold</b> | 0 | undefined");
}


// IPv6 agents, "[::1]:PORT" (with the sysName kelpdiscover recorded) and a
// bare "2001:db8::5" (an address no other test uses), each with a poll status: their headings and details show the
// address as written; a filter for one finds its rows alone and, bookmarked
// (escaped in the address), gives them again; a row's link opens its interface.
TEST_F(WebOverviewTest, Ipv6AgentsShowAsWrittenFilterAndLink) {
  const char* kV6 = "[::1]:18804";
  ASSERT_EQ(run_sql("INSERT INTO `interface` (`id`, `speed`, `agent`, `if_index`, `if_name`, "
                    "`polled`) VALUES (880005, 100000000, '[::1]:18804', 1, 'xe-0/0/1', 1), "
                    "(880006, 100000000, '[::1]:18804', 2, 'xe-0/0/2', 1), "
                    "(880007, 100000000, '2001:db8::5', 1, 'eth0', 1)"),
            0);
  ASSERT_EQ(run_sql("INSERT INTO `agent` (`agent`, `sys_name`) VALUES ('[::1]:18804', 'v6-core')"),
            0);
  counter_rows(880005, 3600, 60, 1000000);  // 8 Mbit/s
  const std::string status = "web_v6_status_" + std::to_string(getpid());
  run_sql("DROP TABLE IF EXISTS `" + status + "`");
  ASSERT_EQ(run_sql("CREATE TABLE `" + status + "` LIKE `poll_status`"), 0);
  ASSERT_EQ(run_sql("INSERT INTO `" + status + "` VALUES "
                    "('[::1]:18804', '', '', 0, 'answered', '', NOW(), NOW(), NOW()),"
                    "('[::1]:18804', 'ifInOctets', '.1.3.6.1.2.1.31.1.1.1.6.1', 880005, "
                    "'answered', '', NOW(), NOW(), NULL),"
                    "('[::1]:18804', 'ifInOctets', '.1.3.6.1.2.1.31.1.1.1.6.2', 880006, "
                    "'answered', '', NOW(), NOW(), NULL),"
                    "('2001:db8::5', '', '', 0, 'no response', '', NOW(), NOW(), NULL),"
                    "('2001:db8::5', 'ifInOctets', '.1.3.6.1.2.1.31.1.1.1.6.1', 880007, "
                    "'no response', '', NOW(), NOW(), NULL)"),
            0);
  const std::string cgi_conf = dir_.file("web/cgi-bin/kelp.conf");
  ASSERT_EQ(write_file(cgi_conf, read_file(cgi_conf) + "Status_Table\t" + status + "\n"), 0);
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  const std::string session = open_page(browser, page_url());
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));
  EXPECT_EQ(wait_for(browser, session, kTableRows),
            "xe-0/0/1:answering|xe-0/0/2:idle|ge-0/0/1:not polled|ge-0/0/2:not polled|"
            "ge-0/0/3:not polled|lo0:not polled|eth0:no response");
  const char* kHeadings =
      "(function(){var n=[];document.querySelectorAll('#ov-body tr.agent-row').forEach("
      "function(r){var t=r.textContent;if(t.indexOf('[::1]:18804')>=0||t.indexOf('2001:db8::5')>=0)"
      "n.push(t);});"
      "return n.join('|');})()";
  EXPECT_EQ(browser.eval(session, kHeadings),
            "v6-core ([::1]:18804) (2 interfaces)|2001:db8::5 (1 interface)");
  keep_screenshot(browser, session, "web_ipv6_test.png");

  // The filter finds the agent's rows alone; the address keeps it, escaped.
  EXPECT_EQ(browser.eval(session, std::string("(function(){var f=document.getElementById("
                                              "'table-filter');f.value=") +
                                      json_quote(kV6) +
                                      ";f.dispatchEvent(new Event('input'));return location.hash;})()"),
            "#view=overview&filter=%5B%3A%3A1%5D%3A18804");
  const std::string filtered = "xe-0/0/1:answering|xe-0/0/2:idle";
  EXPECT_EQ(browser.eval(session, kTableRows), filtered);
  // Reloaded: the old page may still answer for a moment, the new one has no mark.
  browser.eval(session, "window.kelpOldPage=1;location.reload();'ok'");
  EXPECT_EQ(wait_for(browser, session,
                     std::string("(function(){if(window.kelpOldPage)return 'wait';var r=") +
                         kTableRows + ";return r.indexOf('ge-0')>=0||r===''?'wait':r;})()"),
            filtered);
  EXPECT_EQ(browser.eval(session, "document.getElementById('table-filter').value"), kV6);

  // The row's link: the interface view with its agent as written, graphs loaded.
  EXPECT_EQ(browser.eval(session, "var a=document.querySelector('#ov-body tr[data-id=\"880005\"] "
                                  "a.if-name');a.click();location.hash"),
            "#view=interface&id=880005");
  EXPECT_EQ(wait_for(browser, session,
                     "(function(){var d=document.querySelectorAll('#if-details dd');"
                     "return d.length?d[0].textContent:'wait';})()"),
            kV6);
  const std::string graphs = wait_for(browser, session, kSpanGraphs);
  EXPECT_EQ(graphs.find(":0x0"), std::string::npos) << graphs;
  EXPECT_EQ(count_of(graphs, ":"), 4u) << graphs;

  // The small graphs: one section per agent, headed by the address as written
  // (each agent filtered by its address: other tests' rows may fill the first
  // cards of an unfiltered list meanwhile).
  browser.eval(session, "location.hash='#view=cards';'ok'");
  EXPECT_EQ(browser.eval(session, type_filter("[::1]:18804")), "typed");
  EXPECT_EQ(wait_for(browser, session, in_section(kV6, kVisibleNames)), "xe-0/0/1|xe-0/0/2");
  EXPECT_EQ(browser.eval(session, type_filter("2001:db8::5")), "typed");
  EXPECT_EQ(wait_for(browser, session, in_section("2001:db8::5", kVisibleNames)), "eth0");
  run_sql("DROP TABLE IF EXISTS `" + status + "`");
}

// The overview with the poller's status table, a real kelppoll polling: two
// misbehaving agents whose counters move and the private snmpd's counter that
// stands still. ge-0/0/1 on the agent that goes silent ("drop 1") is marked
// "no response" within two rounds while ge-0/0/2 on the other stays
// "answering"; lo0, answering with no traffic, is idle; ge-0/0/3 not polled.
TEST_F(WebOverviewTest, PollStatusMarksASilentAgentAndAnIdleInterface) {
  const char* kStill = ".1.3.6.1.4.1.99999.45.1.0";  // this test's own counter
  ASSERT_EQ(set_snmp_value(kStill, "counter", "100"), 0);
  BadAgent silent(dir_.file("silent")), steady(dir_.file("steady"));
  ASSERT_GT(silent.port(), 0);
  ASSERT_GT(steady.port(), 0);
  const std::string status = "web_status_" + std::to_string(getpid());
  run_sql("DROP TABLE IF EXISTS `" + status + "`");
  ASSERT_EQ(run_sql("CREATE TABLE `" + status + "` LIKE `poll_status`"), 0);
  const std::string a = "127.0.0.1:" + std::to_string(silent.port());
  const std::string b = "127.0.0.1:" + std::to_string(steady.port());
  std::string list;
  for (const auto& [host, n, id] : {std::tuple{a, 1, 880001}, std::tuple{b, 2, 880002}}) {
    list += host + " .1.3.6.1.2.1.2.2.1.10." + std::to_string(n) + " 32 public ifInOctets " +
            std::to_string(id) + "\n" + host + " .1.3.6.1.2.1.2.2.1.16." + std::to_string(n) +
            " 32 public ifOutOctets " + std::to_string(id) + "\n";
  }
  list += std::string("127.0.0.1 ") + kStill + " 32 public ifInOctets 880004\n";
  ASSERT_EQ(write_file(dir_.file("targets"), list), 0);
  constexpr int kInterval = 2;
  ASSERT_EQ(write_file(dir_.file("poll.conf"),
                       "Interval " + std::to_string(kInterval) +
                           "\nDB_Host localhost\nDB_Database kelp\nDB_User snmp\nDB_Pass snmp\n"
                           "SNMP_Ver 2\nSNMP_Port " + std::to_string(snmp_port()) +
                           "\nThreads 3\nStatus_Table " + status + "\n"),
            0);
  ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
  BackgroundRun poller(dir_.path(), snmp_client_env(dir_.file("home")));
  ASSERT_TRUE(poller.start(bin_dir() + "/kelppoll",
                           {"-c", dir_.file("poll.conf"), "-t", dir_.file("targets")}));
  // The CGI reads the same status table, with the poller's interval (its
  // rates skip rows closer than LowSkewSlop x Interval).
  const std::string cgi_conf = dir_.file("web/cgi-bin/kelp.conf");
  ASSERT_EQ(write_file(cgi_conf, read_file(cgi_conf) + "Interval\t" + std::to_string(kInterval) +
                                     "\nStatus_Table\t" + status + "\n"),
            0);
  const auto outcome = [&](const std::string& host) {
    const auto rows = query_rows("SELECT outcome FROM `" + status + "` WHERE agent = '" + host +
                                 "' AND oid = ''");
    return rows.empty() ? std::string() : rows[0][0];
  };
  // Rows of the two counters need two rounds each.
  ASSERT_TRUE(wait_until(
      [&] {
        return outcome(a) == "answered" && outcome(b) == "answered" &&
               query_rows("SELECT COUNT(*) >= 2 FROM `ifInOctets` WHERE id = 880002").at(0).at(0) == "1";
      },
      std::chrono::seconds(20)))
      << poller.out();
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  std::string session = open_page(browser, page_url());
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));
  const std::string before = wait_for(browser, session, kTableRows);
  EXPECT_NE(before.find("ge-0/0/1:answering"), std::string::npos) << before;
  EXPECT_NE(before.find("ge-0/0/2:answering"), std::string::npos) << before;
  EXPECT_NE(before.find("lo0:idle"), std::string::npos) << before;
  EXPECT_NE(before.find("ge-0/0/3:not polled"), std::string::npos) << before;

  // The agent goes silent: two rounds (each at most an interval and the 1 s
  // timeout of the client's home, plus the status write) mark it.
  ASSERT_EQ(silent.mode({"drop 1"}), 0);
  const double stopped = now_seconds();
  ASSERT_TRUE(wait_until([&] { return outcome(a) == "no response"; }, std::chrono::seconds(20)))
      << poller.out();
  EXPECT_LE(now_seconds() - stopped, 2 * (kInterval + 1) + 1.0);
  EXPECT_EQ(outcome(b), "answered");
  browser.eval(session, "location.reload();'ok'");
  const std::string after = wait_for(browser, session,
                                     std::string("(function(){var r=") + kTableRows +
                                         ";return r.indexOf('no response')<0?'wait':r;})()");
  poller.stop();
  run_sql("DROP TABLE IF EXISTS `" + status + "`");
  EXPECT_NE(after.find("ge-0/0/1:no response"), std::string::npos) << after;
  EXPECT_NE(after.find("ge-0/0/2:answering"), std::string::npos) << after;
  EXPECT_NE(after.find("lo0:idle"), std::string::npos) << after;
  EXPECT_NE(after.find("ge-0/0/3:not polled"), std::string::npos) << after;
}

// Interfaces whose ifAdminStatus kelpdiscover read as down are "admin-down",
// before idle, no response and not polled, from the inventory alone and with
// the poller's status table; one counting traffic now stays "answering".
TEST_F(WebOverviewTest, AdminDownInterfacesAreMarkedSo) {
  counter_rows(880004, 6 * 3600, 2 * 3600, 1000);  // stopped two hours ago
  ASSERT_EQ(run_sql("UPDATE `interface` SET `if_admin_status` = IF(`id` = 880001, 1, 2) "
                    "WHERE `id` IN (880001, 880002, 880003, 880004)"),
            0);
  const std::string want =
      "ge-0/0/1:answering|ge-0/0/2:admin-down|ge-0/0/3:admin-down|lo0:admin-down";
  Browser browser;
  ASSERT_EQ(browser.start(dir_.file("profile"), dir_.file("chromium.log")), 0);
  std::string session = open_page(browser, page_url("#view=overview&sort=name"));
  ASSERT_FALSE(session.empty()) << read_file(dir_.file("chromium.log"));
  EXPECT_EQ(wait_for(browser, session, kTableRows), want);

  // The poller's word for each (answered, no response, answered with no
  // traffic, no row) gives way to admin-down in the same way.
  const std::string status = "web_admin_" + std::to_string(getpid());
  run_sql("DROP TABLE IF EXISTS `" + status + "`");
  ASSERT_EQ(run_sql("CREATE TABLE `" + status + "` LIKE `poll_status`"), 0);
  ASSERT_EQ(run_sql("INSERT INTO `" + status + "` VALUES "
                    "('127.0.0.1:18801', '', '', 0, 'answered', '', NOW(), NOW(), NOW()),"
                    "('127.0.0.1:18801', 'ifInOctets', '.1.3.6.1.2.1.2.2.1.10.1', 880001, "
                    "'answered', '', NOW(), NOW(), NOW()),"
                    "('127.0.0.1:18801', 'ifInOctets', '.1.3.6.1.2.1.2.2.1.10.2', 880002, "
                    "'no response', '', NOW(), NOW(), NULL),"
                    "('127.0.0.1:18801', 'ifInOctets', '.1.3.6.1.2.1.2.2.1.10.4', 880004, "
                    "'answered', '', NOW(), NOW(), NOW())"),
            0);
  const std::string cgi_conf = dir_.file("web/cgi-bin/kelp.conf");
  ASSERT_EQ(write_file(cgi_conf, read_file(cgi_conf) + "Status_Table\t" + status + "\n"), 0);
  browser.eval(session, "location.reload();'ok'");
  const std::string with_status = wait_for(
      browser, session,
      std::string("(function(){var r=") + kTableRows +
          ";var f=figures&&figures.byId[880002];return r==='wait'||!f||f.status!=='admin-down'?"
          "'wait':r;})()");
  EXPECT_EQ(with_status, want);
  EXPECT_EQ(browser.eval(session, "getComputedStyle(document.querySelector("
                                  "'#ov-body tr[data-id=\"880003\"] .badge.admin-down'))"
                                  ".borderTopStyle"),
            "dashed");
  keep_screenshot(browser, session, "web_admin_down_test.png");
  run_sql("DROP TABLE IF EXISTS `" + status + "`");
}

}  // namespace
