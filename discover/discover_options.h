// kelpdiscover's command line: the options, the usage text and the checks of
// the agents (HOST[:PORT]) and the community that go into target lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "discover/interface_filter.h"

constexpr size_t kMaxHostField = 63;  // the poller's host field
constexpr size_t kMaxCommunity = 63;  // the poller's community field
constexpr const char* kDefaultCommunity = "public";
constexpr unsigned kDefaultJobs = 16;  // agents walked at once (-j)
constexpr unsigned kMaxJobs = 256;
constexpr int kMaxTimeoutSeconds = 600;  // -T
constexpr int kMaxRetries = 20;          // -r
constexpr size_t kMaxUnitName = 255;     // -s: systemd's limit of a unit name

struct DiscoverOptions {
  const char* config_path = nullptr;          // -c
  const char* targets = nullptr;              // -t (required)
  std::string community = kDefaultCommunity;  // -C
  bool community_given = false;               // -C was given
  const char* profiles = nullptr;             // -P: the SNMPv3 profiles file
  bool dry_run = false;                       // -n
  const char* pid_file = nullptr;             // -p
  const char* unit = nullptr;                 // -s: reload this systemd unit instead
  unsigned jobs = kDefaultJobs;               // -j
  int timeout_seconds = 0;                    // -T; 0: the SNMP library's (snmp.conf)
  int retries = -1;                           // -r; -1: the SNMP library's (snmp.conf)
  unsigned verbosity = 0;                     // -v, counted
  InterfaceFilter filter;                     // -a -i -x -I -X
  std::vector<std::string> agents;            // the operands, as given
};

// Reads the command line. Returns 0; 1 for -h; -1 with *error for a usage error
// (also for -p with -s, and a unit name that is not letters, digits and ":-_.@\\").
int read_discover_options(int argc, char** argv, DiscoverOptions* opt, std::string* error);

// Writes the usage text.
void print_discover_usage(FILE* out);

// The host field of the agent `arg` (HOST, HOST:PORT, [IPV6] or [IPV6]:PORT):
// HOST alone when the port is `snmp_port` (or none is given), else HOST:PORT.
// HOST is letters, digits, '.', '-' and '_' (starting with a letter or digit),
// or a bare IPv6 address (taken as written, without a port: the poller opens
// it on SNMP_Port); IPV6 hex digits, ':' and '.'; PORT 1-65535. Returns 0, or
// -1 with *error.
int agent_field(const std::string& arg, int snmp_port, std::string* field, std::string* error);

// 0 when `community` can stand in a target line (1-63 printable ASCII
// characters, no space); -1 with *error.
int check_community(const std::string& community, std::string* error);
