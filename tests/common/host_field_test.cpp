// Tests of the host field: which fields carry their own port, and the peer
// name the poller opens for each (unchanged for every field without a port).
#include "common/host_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HostCase {
  const char* field;
  int port;          // host_field_port
  const char* peer;  // snmp_peer_name with the default port 161
};

TEST(HostField, PortAndPeer) {
  const HostCase cases[] = {
      {"192.0.2.1", 0, "192.0.2.1:161"},
      {"127.0.0.1:1161", 1161, "127.0.0.1:1161"},
      {"router.example:1", 1, "router.example:1"},
      {"router:65535", 65535, "router:65535"},
      {"[::1]:1161", 1161, "[::1]:1161"},
      {"[2001:db8::2]:16100", 16100, "[2001:db8::2]:16100"},
      // No port of its own: as the poller has always built the peer.
      {"router:65536", 0, "router:65536:161"},
      {"router:0", 0, "router:0:161"},
      {"router:01161", 0, "router:01161:161"},
      {"router:", 0, "router::161"},
      {":1161", 0, ":1161:161"},
      {"router:11a", 0, "router:11a:161"},
      {"router:+161", 0, "router:+161:161"},
      {"udp:router:1161", 0, "udp:router:1161:161"},
      {"[::1]", 0, "[::1]:161"},
      // A bare IPv6 address has no port of its own: in brackets, the default port.
      {"::1", 0, "[::1]:161"},
      {"2001:db8::2", 0, "[2001:db8::2]:161"},
      {"2001:DB8::A:1161", 0, "[2001:DB8::A:1161]:161"},
      {"::ffff:192.0.2.1", 0, "[::ffff:192.0.2.1]:161"},
      {"fe80::1%eth0", 0, "fe80::1%eth0:161"},
      {"2001:db8:::1", 0, "2001:db8:::1:161"},
      {"::1:", 0, "::1::161"},
      {"[]:1161", 0, "[]:1161:161"},
      {"[::1]1161", 0, "[::1]1161:161"},
      {"[[::1]:1161", 0, "[[::1]:1161:161"},
      {"a]b:1161", 0, "a]b:1161:161"},
      {"", 0, ":161"},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(host_field_port(c.field), c.port) << c.field;
    char peer[128];
    snmp_peer_name(c.field, 161, peer, sizeof peer);
    EXPECT_EQ(std::string(peer), c.peer) << c.field;
    EXPECT_EQ(snmp_peer_name(c.field, 161), c.peer) << c.field;
  }
}

TEST(HostField, PeerIsCutToItsBuffer) {
  char peer[8];
  snmp_peer_name("192.0.2.1", 161, peer, sizeof peer);
  EXPECT_EQ(std::string(peer), "192.0.2");
}

}  // namespace
