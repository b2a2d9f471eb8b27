// Host field of a target line: a host name or address that may carry its own
// UDP port ("HOST:PORT", "[IPV6]:PORT"), and the peer name the SNMP library opens.
#pragma once

#include <cstddef>
#include <string>

// The port of a host field that carries one: "NAME:PORT" (NAME not empty, with
// neither ':' nor brackets) or "[ADDRESS]:PORT" (ADDRESS not empty, without
// brackets), PORT being 1-65535 written in decimal without a leading zero.
// Returns that port, or 0 for every other field (which carries none).
int host_field_port(const char* field);

// 1 when `field` is an IPv6 address written without brackets (as inet_pton
// reads one, e.g. "::1" or "2001:db8::2"), which cannot carry a port: a colon
// and digits after it are part of the address. Else 0.
int host_field_bare_ipv6(const char* field);

// Writes the peer name of `host` into `out` (`size` bytes, always terminated):
// the field itself when it carries a port; "[ADDRESS]:DEFAULT_PORT" for a bare
// IPv6 address (the SNMP library reads "::1:161" as the address ::1:161, or
// as no address at all); else "HOST:DEFAULT_PORT", the form the poller has
// always opened.
void snmp_peer_name(const char* host, int default_port, char* out, size_t size);

// The same peer name as a string.
std::string snmp_peer_name(const char* host, int default_port);
