// kelpdiscover's command line: option reading, usage, agent and community checks.
#include "discover/discover_options.h"

#include <getopt.h>

#include <cctype>
#include <cstring>
#include <cstdlib>

#include "common/host_field.h"
#include "common/version.h"

namespace {

// "+": stop at the first operand, also with glibc.
constexpr const char* kOptions = "+ac:hi:np:t:vx:C:I:X:";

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
  const std::string probe = "h" + rest;
  const int port = host_field_port(probe.c_str());
  return port > 0 ? port : -1;
}

}  // namespace

int read_discover_options(int argc, char** argv, DiscoverOptions* opt, std::string* error) {
  optind = 1;
  opterr = 0;  // the one message below names the option
  int ch;
  while ((ch = getopt(argc, argv, kOptions)) != -1) {
    switch (ch) {
      case 'a': opt->filter.all = true; break;
      case 'c': opt->config_path = optarg; break;
      case 'h': return 1;
      case 'i': opt->filter.include_names.push_back(optarg); break;
      case 'n': opt->dry_run = true; break;
      case 'p': opt->pid_file = optarg; break;
      case 't': opt->targets = optarg; break;
      case 'v': opt->verbosity++; break;
      case 'x': opt->filter.exclude_names.push_back(optarg); break;
      case 'C': opt->community = optarg; break;
      case 'I':
        if (options_type(optarg, &opt->filter.include_types, error) != 0) return -1;
        break;
      case 'X':
        if (options_type(optarg, &opt->filter.exclude_types, error) != 0) return -1;
        break;
      default:
        *error = strchr(kOptions + 1, optopt) != nullptr && optopt != ':'
                     ? std::string("option -") + static_cast<char>(optopt) + " needs a value"
                     : std::string("unknown option -") + static_cast<char>(optopt);
        return -1;
    }
  }
  for (int i = optind; i < argc; ++i) opt->agents.push_back(argv[i]);
  if (opt->targets == nullptr) {
    *error = "no target list given (-t TARGETS)";
    return -1;
  }
  if (opt->agents.empty()) {
    *error = "no agent given";
    return -1;
  }
  return check_community(opt->community, error);
}

void print_discover_usage(FILE* out) {
  fprintf(out, "kelpdiscover - KELP v%s\n", KELP_VERSION);
  fprintf(out,
          "Usage: kelpdiscover [-anv] [-c CONF] -t TARGETS [-C COMMUNITY] [-p PIDFILE]\n"
          "                    [-i PATTERN] [-x PATTERN] [-I TYPE] [-X TYPE] HOST[:PORT] ...\n"
          "\nOptions:\n"
          "  -c CONF       configuration file (else the usual search for kelp.conf)\n"
          "  -t TARGETS    target list to write the agents' blocks into\n"
          "  -C COMMUNITY  SNMP community (default public)\n"
          "  -n            dry run: print what would change, write nothing\n"
          "  -p PIDFILE    send SIGHUP to the kelppoll of this PID file after a write\n"
          "  -a            poll administratively down interfaces too\n"
          "  -i PATTERN    poll only interfaces whose name matches (repeatable)\n"
          "  -x PATTERN    do not poll interfaces whose name matches (repeatable)\n"
          "  -I TYPE       poll only interfaces of this ifType number (repeatable)\n"
          "  -X TYPE       do not poll interfaces of this ifType number (repeatable)\n"
          "  -v            print every change (repeat for more)\n"
          "  -h            this help\n");
}

int agent_field(const std::string& arg, int snmp_port, std::string* field, std::string* error) {
  *error = "not an agent (HOST, HOST:PORT, [IPV6] or [IPV6]:PORT): " + arg;
  std::string host;
  std::string rest;
  if (!arg.empty() && arg[0] == '[') {
    const size_t close = arg.find(']');
    if (close == std::string::npos || close == 1) return -1;
    for (size_t i = 1; i < close; ++i) {
      if (!options_address_char(arg[i])) return -1;
    }
    host = arg.substr(0, close + 1);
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
  if (field->size() > kMaxHostField) {
    *error = "agent longer than a target line's host field takes: " + arg;
    return -1;
  }
  error->clear();
  return 0;
}

int check_community(const std::string& community, std::string* error) {
  bool ok = !community.empty() && community.size() <= kMaxCommunity;
  for (char c : community) ok = ok && c > 0x20 && c < 0x7f;
  if (ok) return 0;
  *error = "the community must be 1 to 63 printable characters without spaces";
  return -1;
}
