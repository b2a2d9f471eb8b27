// kelpdiscover's command line: option reading, usage, agent and community checks.
#include "discover/discover_options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/host_field.h"
#include "common/version.h"

namespace {

// "+": stop at the first operand, also with glibc.
constexpr const char* kOptions = "+ac:hi:j:np:r:s:t:vx:C:I:P:T:X:";

// The whole text must be one number: end == text catches text without digits, *end a tail as in
// "6x". The upper bound is the largest int32_t, so the cast keeps the value. Repeated options add
// up in *out, and a failure appends nothing.
int options_type(const char* text, std::vector<int32_t>* out, std::string* error) {
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 2147483647) {
    *error = std::string("not an ifType number: ") + text;
    return -1;
  }
  out->push_back(static_cast<int32_t>(v));
  return 0;
}

// A decimal number of `min`..`max` for option -`name`. 0, or -1 with *error.
int options_number(char name, const char* text, long min, long max, long* out, std::string* error) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
  // reject a good number.
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < min || v > max) {
    *error = std::string("option -") + name + " takes a number from " + std::to_string(min) +
             " to " + std::to_string(max) + ": " + text;
    return -1;
  }
  *out = v;
  return 0;
}

// A leading '-' is refused because a command given the name could read it as an option. The length
// is checked first, and the loop stops before the terminating NUL, which strchr would otherwise
// find in the list.
bool options_unit_name(const char* name) {
  const size_t n = strlen(name);
  if (n == 0 || n > kMaxUnitName || name[0] == '-') return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (!isalnum(static_cast<unsigned char>(c)) && strchr(":-_.@\\", c) == nullptr) return false;
  }
  return true;
}

// The options with a number: -j, -T, -r. 0, or -1 with *error.
int options_numbers(int ch, const char* text, DiscoverOptions* opt, std::string* error) {
  long v = 0;
  if (ch == 'j') {
    if (options_number('j', text, 1, kMaxJobs, &v, error) != 0) return -1;
    opt->jobs = static_cast<unsigned>(v);
  } else if (ch == 'T') {
    if (options_number('T', text, 1, kMaxTimeoutSeconds, &v, error) != 0) return -1;
    opt->timeout_seconds = static_cast<int>(v);
  } else {
    // Reached for 'r' only, as the caller passes just j, T and r. Here 0 is a valid value,
    // distinct from the default -1.
    if (options_number('r', text, 0, kMaxRetries, &v, error) != 0) return -1;
    opt->retries = static_cast<int>(v);
  }
  return 0;
}

// The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
bool options_name_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool options_address_char(char c) {
  return isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// The port after HOST (":PORT" or ""); 0 when none is given, -1 when invalid.
int options_port(const std::string& rest) {
  if (rest.empty()) return 0;
  if (rest[0] != ':') return -1;
  // host_field_port is given a whole host field, so a one-letter host is put before the port:
  // ":1161" becomes "h:1161". A result of 0 or less turns into -1, since 0 already means that no
  // port was given.
  const std::string probe = "h" + rest;
  const int port = host_field_port(probe.c_str());
  return port > 0 ? port : -1;
}

}  // namespace

// The char pointers set in *opt point into argv, so argv must outlive it. List options append to
// what *opt already holds, and after -1 it may be partly filled.
int read_discover_options(int argc, char** argv, DiscoverOptions* opt, std::string* error) {
  // getopt keeps its position in this global, so a second call in one process has to start it
  // again.
  optind = 1;
  opterr = 0;  // the one message below names the option
  int ch;
  while ((ch = getopt(argc, argv, kOptions)) != -1) {
    switch (ch) {
      case 'a':
        opt->filter.all = true;
        break;
      case 'c':
        opt->config_path = optarg;
        break;
      case 'h':
        // Returns at once, so -h works without -t or an agent; options after it are not read.
        return 1;
      case 'i':
        opt->filter.include_names.push_back(optarg);
        break;
      case 'n':
        opt->dry_run = true;
        break;
      case 'p':
        opt->pid_file = optarg;
        break;
      case 's':
        opt->unit = optarg;
        break;
      case 't':
        opt->targets = optarg;
        break;
      case 'j':
      case 'T':
      case 'r':
        if (options_numbers(ch, optarg, opt, error) != 0) return -1;
        break;
      case 'v':
        opt->verbosity++;
        break;
      case 'x':
        opt->filter.exclude_names.push_back(optarg);
        break;
      case 'C':
        opt->community = optarg;
        opt->community_given = true;
        break;
      case 'P':
        opt->profiles = optarg;
        break;
      case 'I':
        if (options_type(optarg, &opt->filter.include_types, error) != 0) return -1;
        break;
      case 'X':
        if (options_type(optarg, &opt->filter.exclude_types, error) != 0) return -1;
        break;
      // getopt returns '?' both for an unknown option and for a missing value; optopt tells them
      // apart. A letter found in kOptions lacks its value, as with a final -j, while -z is
      // unknown. The + 1 skips the leading '+', which is no option.
      default:
        *error = strchr(kOptions + 1, optopt) != nullptr && optopt != ':'
                     ? std::string("option -") + static_cast<char>(optopt) + " needs a value"
                     : std::string("unknown option -") + static_cast<char>(optopt);
        return -1;
    }
  }
  // Parsing stopped at the first operand, so an option written after a HOST lands here as an
  // agent.
  for (int i = optind; i < argc; ++i) opt->agents.push_back(argv[i]);
  if (opt->targets == nullptr) {
    *error = "no target list given (-t TARGETS)";
    return -1;
  }
  if (opt->agents.empty()) {
    *error = "no agent given";
    return -1;
  }
  if (opt->unit != nullptr && opt->pid_file != nullptr) {
    *error = "-p and -s both tell the poller: give one";
    return -1;
  }
  if (opt->unit != nullptr && !options_unit_name(opt->unit)) {
    *error = std::string("not a systemd unit name: ") + opt->unit;
    return -1;
  }
  return check_community(opt->community, error);
}

void print_discover_usage(FILE* out) {
  fprintf(out, "kelpdiscover - KELP v%s\n", KELP_VERSION);
  fprintf(out,
          "Usage: kelpdiscover [-anv] [-c CONF] -t TARGETS [-C COMMUNITY] [-P PROFILES]\n"
          "                    [-p PIDFILE | -s UNIT]\n"
          "                    [-j JOBS] [-T SECONDS] [-r RETRIES]\n"
          "                    [-i PATTERN] [-x PATTERN] [-I TYPE] [-X TYPE] HOST[:PORT] ...\n"
          "\nOptions:\n"
          "  -c CONF       configuration file (else the usual search for kelp.conf)\n"
          "  -t TARGETS    target list to write the agents' blocks into\n"
          "  -C COMMUNITY  SNMP community (default public); v3:NAME: SNMPv3 profile NAME\n"
          "  -P PROFILES   SNMPv3 profiles file (else SNMP_Profiles of the configuration)\n"
          "  -n            dry run: print what would change, write nothing\n"
          "  -p PIDFILE    send SIGHUP to the kelppoll of this PID file after a write\n"
          "  -s UNIT       after a write, reload the poller's systemd unit (systemctl reload)\n"
          "  -j JOBS       agents walked at once (default 16)\n"
          "  -T SECONDS    SNMP timeout of a request (default: the library's, snmp.conf)\n"
          "  -r RETRIES    SNMP retries of a request (default: the library's, snmp.conf)\n"
          "  -a            poll administratively down interfaces too\n"
          "  -i PATTERN    poll only interfaces whose name matches (repeatable)\n"
          "  -x PATTERN    do not poll interfaces whose name matches (repeatable)\n"
          "  -I TYPE       poll only interfaces of this ifType number (repeatable)\n"
          "  -X TYPE       do not poll interfaces of this ifType number (repeatable)\n"
          "  -v            print every change (repeat for more)\n"
          "  -h            this help\n");
}

// The general message is set first, so each plain return of -1 already carries it; success clears
// it. With snmp_port 161, "sw1:161" gives "sw1" and "sw1:1161" stays whole.
int agent_field(const std::string& arg, int snmp_port, std::string* field, std::string* error) {
  *error = "not an agent (HOST, HOST:PORT, [IPV6] or [IPV6]:PORT): " + arg;
  std::string host;
  std::string rest;
  // Tested first because the colons of a bare address would otherwise be taken for the start of a
  // port.
  if (host_field_bare_ipv6(arg.c_str()) == 1) {
    host = arg;  // a bare IPv6 address: no port (the poller's SNMP_Port)
  } else if (!arg.empty() && arg[0] == '[') {
    const size_t close = arg.find(']');
    // Position 1 means empty brackets, "[]".
    if (close == std::string::npos || close == 1) return -1;
    for (size_t i = 1; i < close; ++i) {
      if (!options_address_char(arg[i])) return -1;
    }
    host = arg.substr(0, close + 1);
    // Whatever follows the bracket must pass options_port, so "[::1]x" fails there.
    rest = arg.substr(close + 1);
  } else {
    const size_t colon = arg.find(':');
    host = arg.substr(0, colon);
    rest = colon == std::string::npos ? "" : arg.substr(colon);
    if (host.empty() || !isalnum(static_cast<unsigned char>(host[0]))) return -1;
    for (char c : host) {
      if (!options_name_char(c)) return -1;
    }
  }
  const int port = options_port(rest);
  if (port < 0) return -1;
  *field = port == 0 || port == snmp_port ? host : host + ":" + std::to_string(port);
  // The port counts towards the limit: with ":1161" added, a host of 58 characters just fits and
  // one of 59 does not.
  if (field->size() > kMaxHostField) {
    *error = "agent longer than a target line's host field takes: " + arg;
    return -1;
  }
  error->clear();
  return 0;
}

int check_community(const std::string& community, std::string* error) {
  bool ok = !community.empty() && community.size() <= kMaxCommunity;
  // Accepts 0x21 to 0x7e. Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or
  // unsigned (above 0x7e).
  for (char c : community) ok = ok && c > 0x20 && c < 0x7f;
  if (ok) return 0;
  *error = "the community must be 1 to 63 printable characters without spaces";
  return -1;
}
