// Tests of kelpdiscover's command line: the agents' host fields, the community
// check and the options.
#include "discover/discover_options.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests the three parts of reading kelpdiscover's command line: the form of an agent's address,
// the community text and the options as a whole. Each table pairs an input with the result wanted,
// and a refused agent or option must leave a message as well as return -1. Whole command lines go
// through one helper that builds an argv like the one main gets.
TEST(AgentField, Table) {
  const struct {
    const char* arg;
    const char* field;  // nullptr: refused
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"192.0.2.1:161", "192.0.2.1"},  // on SNMP_Port: no port in the field
      {"192.0.2.1:1161", "192.0.2.1:1161"},
      {"core-1.example_net", "core-1.example_net"},
      {"localhost:65535", "localhost:65535"},
      {"[::1]", "[::1]"},
      {"[::1]:161", "[::1]"},
      {"[2001:db8::1]:1161", "[2001:db8::1]:1161"},
      // A bare IPv6 address: as written, on SNMP_Port (its last group is no port).
      {"::1", "::1"},
      {"2001:db8::1:1161", "2001:db8::1:1161"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"", nullptr},
      {"2001:db8:::1", nullptr},
      {"::1:", nullptr},
      {"fe80::1%eth0", nullptr},
      {"host:0", nullptr},
      {"host:65536", nullptr},
      {"host:01161", nullptr},
      {"host:", nullptr},
      {"host:1161:1", nullptr},
      {"-host", nullptr},
      {"host name", nullptr},
      {"host#1", nullptr},
      {"ho\nst", nullptr},
      {"[]:1161", nullptr},
      {"[::1", nullptr},
      {"[::g]:1161", nullptr},
      {"[::1]x", nullptr},
      {"udp:host", nullptr},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr},  // 65
  };
  for (const auto& c : cases) {
    std::string field;
    std::string error;
    const int rc = agent_field(c.arg, 161, &field, &error);
    if (c.field == nullptr) {
      EXPECT_EQ(rc, -1) << c.arg << " gave " << field;
      EXPECT_FALSE(error.empty()) << c.arg;
    } else {
      EXPECT_EQ(rc, 0) << c.arg << ": " << error;
      EXPECT_EQ(field, c.field) << c.arg;
    }
  }
}

TEST(CheckCommunity, Table) {
  // Spaces, control characters and bytes outside ASCII are refused, as is empty text. The longest
  // community taken is 63 bytes.
  const struct {
    std::string community;
    int rc;
  } cases[] = {{"public", 0},  {"c0mm#!x", 0},          {"", -1},
               {"a b", -1},     {"tab\t", -1},           {"nl\n", -1},
               {"\xc3\xa9", -1}, {std::string(63, 'c'), 0}, {std::string(64, 'c'), -1}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(check_community(c.community, &error), c.rc) << c.community;
  }
}

// The options point into argv, which outlives the parse in a program: the words of
// every call are kept for the life of the test process.
int parse(std::vector<std::string> given, DiscoverOptions* opt, std::string* error) {
  // A list never moves its elements as it grows, so pointers into the words of earlier calls stay
  // good.
  static std::list<std::vector<std::string>> kept;
  std::vector<std::string>& args = kept.emplace_back(std::move(given));
  std::vector<char*> argv;
  // Pointers are taken only once the words are in their final place, since a short string may keep
  // its characters inside the object itself.
  for (std::string& a : args) argv.push_back(a.data());
  // As in main, argv ends in a null pointer that the count leaves out.
  argv.push_back(nullptr);
  return read_discover_options(static_cast<int>(args.size()), argv.data(), opt, error);
}

TEST(ReadDiscoverOptions, EveryOption) {
  DiscoverOptions opt;
  std::string error;
  std::vector<std::string> args = {"kelpdiscover", "-c", "k.conf", "-t", "targets", "-C", "s3cret",
                                   "-n", "-p", "pid", "-vv", "-a", "-i", "Fa*", "-x", "Fa3/0/1?",
                                   "-I", "6", "-X", "53", "sw:1161", "router"};
  ASSERT_EQ(parse(args, &opt, &error), 0) << error;
  EXPECT_STREQ(opt.config_path, "k.conf");
  EXPECT_STREQ(opt.targets, "targets");
  EXPECT_EQ(opt.community, "s3cret");
  EXPECT_TRUE(opt.dry_run);
  EXPECT_STREQ(opt.pid_file, "pid");
  // Each v in -vv counts once.
  EXPECT_EQ(opt.verbosity, 2u);
  EXPECT_TRUE(opt.filter.all);
  EXPECT_EQ(opt.filter.include_names, std::vector<std::string>{"Fa*"});
  EXPECT_EQ(opt.filter.exclude_names, std::vector<std::string>{"Fa3/0/1?"});
  EXPECT_EQ(opt.filter.include_types, std::vector<int32_t>{6});
  EXPECT_EQ(opt.filter.exclude_types, std::vector<int32_t>{53});
  EXPECT_EQ(opt.agents, (std::vector<std::string>{"sw:1161", "router"}));
  EXPECT_TRUE(opt.community_given);
  EXPECT_EQ(opt.jobs, kDefaultJobs);
  // 0 can mean "not given" here because -T starts at 1. For retries 0 is a valid choice, so "not
  // given" has to be -1.
  EXPECT_EQ(opt.timeout_seconds, 0);  // the library's
  EXPECT_EQ(opt.retries, -1);
  EXPECT_EQ(opt.unit, nullptr);
}

TEST(ReadDiscoverOptions, WalkAndReloadOptions) {
  // In the refused cases the jobs, timeout, retries and unit are fillers: the loop goes on to the
  // next case before comparing them.
  const struct {
    std::vector<std::string> args;
    unsigned jobs;
    int timeout;
    int retries;
    const char* unit;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{"-j", "1", "-T", "2", "-r", "0"}, 1, 2, 0, nullptr, nullptr},
      {{"-j", "256", "-T", "600", "-r", "20", "-s", "kelppoll.service"}, 256, 600, 20,
       "kelppoll.service", nullptr},
      {{"-s", "kelppoll@b-2:x_y.service"}, kDefaultJobs, 0, -1, "kelppoll@b-2:x_y.service", nullptr},
      {{"-j", "0"}, 0, 0, 0, nullptr, "option -j takes a number from 1 to 256: 0"},
      {{"-j", "4x"}, 0, 0, 0, nullptr, "option -j takes a number from 1 to 256: 4x"},
      {{"-T", "0"}, 0, 0, 0, nullptr, "option -T takes a number from 1 to 600: 0"},
      {{"-r", "-1"}, 0, 0, 0, nullptr, "option -r takes a number from 0 to 20: -1"},
      {{"-r", "99999999999999999999"}, 0, 0, 0, nullptr, "option -r takes a number from 0 to 20"},
      {{"-s", "a b"}, 0, 0, 0, nullptr, "not a systemd unit name: a b"},
      {{"-s", "-x"}, 0, 0, 0, nullptr, "not a systemd unit name: -x"},
      {{"-s", "k;rm"}, 0, 0, 0, nullptr, "not a systemd unit name: k;rm"},
      {{"-s", "kelppoll", "-p", "pid"}, 0, 0, 0, nullptr, "-p and -s both tell the poller: give one"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"kelpdiscover", "-t", "targets"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The agent comes last, so a case is refused for its own options and not for a missing agent.
    args.push_back("sw");
    DiscoverOptions opt;
    std::string error;
    const int rc = parse(args, &opt, &error);
    if (c.error != nullptr) {
      EXPECT_EQ(rc, -1) << c.args[1];
      // Position 0 means the message has to begin with the wanted text and may go on after it. The
      // 20-digit number for -r is too large for 64 bits and must end in the range message, not
      // wrap to a small value.
      EXPECT_EQ(error.find(c.error), 0u) << error;
      continue;
    }
    ASSERT_EQ(rc, 0) << error;
    EXPECT_EQ(opt.jobs, c.jobs);
    EXPECT_EQ(opt.timeout_seconds, c.timeout);
    EXPECT_EQ(opt.retries, c.retries);
    // EXPECT_STREQ takes two null pointers as equal, which covers the cases without -s.
    EXPECT_STREQ(opt.unit, c.unit);
    EXPECT_FALSE(opt.community_given);
  }
}

TEST(ReadDiscoverOptions, UsageErrors) {
  std::vector<std::vector<std::string>> cases = {
      {"kelpdiscover", "sw"},                          // no -t
      {"kelpdiscover", "-t", "targets"},               // no agent
      {"kelpdiscover", "-t", "targets", "-I", "x", "sw"},
      {"kelpdiscover", "-t", "targets", "-X", "0", "sw"},
      {"kelpdiscover", "-t", "targets", "-C", "a b", "sw"},
      {"kelpdiscover", "-t", "targets", "-q", "sw"},
      {"kelpdiscover", "-t"},
  };
  // Many parses run in one process, so read_discover_options has to begin at the first word each
  // time, whatever an earlier failed parse left behind.
  for (auto& args : cases) {
    DiscoverOptions opt;
    std::string error;
    EXPECT_EQ(parse(args, &opt, &error), -1) << args.size();
    EXPECT_FALSE(error.empty());
  }
  std::vector<std::string> unknown = {"kelpdiscover", "-t", "targets", "-q", "sw"};
  std::vector<std::string> no_value = {"kelpdiscover", "-t"};
  // One pair of opt and error serves the next three parses. The exact texts show that a new
  // message replaces the old one and is not added to it.
  DiscoverOptions opt;
  std::string error;
  parse(unknown, &opt, &error);
  EXPECT_EQ(error, "unknown option -q");
  parse(no_value, &opt, &error);
  EXPECT_EQ(error, "option -t needs a value");
  std::vector<std::string> help = {"kelpdiscover", "-h"};
  // Help returns 1, apart from success (0) and refusal (-1), and comes before the check for -t and
  // an agent, both absent here.
  EXPECT_EQ(parse(help, &opt, &error), 1);
}

}  // namespace
