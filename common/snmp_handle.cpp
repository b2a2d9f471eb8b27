// Net-SNMP handles: the library's start and opening a single session to one agent.
#include "common/snmp_handle.h"

#include <cstdlib>
#include <cstring>

void snmp_library_init() { init_snmp("KELP"); }

int snmp_session_open(const char* peer, const char* community, int version, SnmpSessionPtr* out,
                      std::string* error) {
  netsnmp_session desc;
  snmp_sess_init(&desc);
  desc.version = version == 2 ? SNMP_VERSION_2c : SNMP_VERSION_1;
  // The library copies the peer name and the community when it opens the session.
  desc.peername = const_cast<char*>(peer);
  desc.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
  desc.community_len = strlen(community);
  out->reset(snmp_sess_open(&desc));
  if (*out) return 0;
  if (error != nullptr) {
    int liberr = 0;
    int syserr = 0;
    char* text = nullptr;
    snmp_error(&desc, &liberr, &syserr, &text);
    *error = text != nullptr ? text : "unknown error";
    free(text);
  }
  return -1;
}
