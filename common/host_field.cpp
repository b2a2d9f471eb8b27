// Host field of a target line: the optional port it carries and the peer name.
#include "common/host_field.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

namespace {

// Decides whether a host text already carries a port and builds the peer name from that. The port
// test comes first, then the bare IPv6 test, and what remains is joined to the default port with a
// plain colon. Both snmp_peer_name overloads repeat this order, so they must be changed together.
constexpr int kMaxPort = 65535;

// The port of `text` (decimal, 1-65535, no sign or leading zero), or 0.
int host_field_port_number(const char* text) {
  if (text[0] < '1' || text[0] > '9') return 0;
  long port = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    port = port * 10 + (*p - '0');
    // Testing after each digit bounds the value at 655359, so a long digit string cannot overflow.
    if (port > kMaxPort) return 0;
  }
  return static_cast<int>(port);
}

}  // namespace

int host_field_port(const char* field) {
  if (field[0] == '[') {
    const char* close = strchr(field, ']');
    // "[::1]:161" passes and hands "161" on; "[]:161" and "[::1]" give 0.
    if (close == nullptr || close == field + 1 || close[1] != ':') return 0;
    if (memchr(field + 1, '[', close - field - 1) != nullptr) return 0;
    return host_field_port_number(close + 2);
  }
  const char* colon = strchr(field, ':');
  if (colon == nullptr || colon == field) return 0;
  // A second colon, as in "2001:db8::2", means the digits after a colon are not a port.
  if (strchr(colon + 1, ':') != nullptr) return 0;
  for (const char* p = field; p < colon; ++p) {
    if (*p == '[' || *p == ']') return 0;
  }
  return host_field_port_number(colon + 1);
}

int host_field_bare_ipv6(const char* field) {
  in6_addr address;
  return inet_pton(AF_INET6, field, &address) == 1 ? 1 : 0;
}

void snmp_peer_name(const char* host, int default_port, char* out, size_t size) {
  if (host_field_port(host) > 0) {
    snprintf(out, size, "%s", host);
  } else if (host_field_bare_ipv6(host) == 1) {
    snprintf(out, size, "[%s]:%d", host, default_port);
  } else {
    snprintf(out, size, "%s:%d", host, default_port);
  }
}

std::string snmp_peer_name(const char* host, int default_port) {
  if (host_field_port(host) > 0) return host;
  if (host_field_bare_ipv6(host) == 1)
    return "[" + std::string(host) + "]:" + std::to_string(default_port);
  return std::string(host) + ":" + std::to_string(default_port);
}
