// SNMP session: library start, session opening and the value of a variable.
#include "poller/snmp_session.h"

#include <cstring>

void snmp_library_init() { init_snmp("KELP"); }

int snmp_session_open(const char* peer, const char* community, int version, SnmpSessionPtr* out) {
  netsnmp_session desc;
  snmp_sess_init(&desc);
  desc.version = version == 2 ? SNMP_VERSION_2c : SNMP_VERSION_1;
  // The library copies the peer name and the community when it opens the session.
  desc.peername = const_cast<char*>(peer);
  desc.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
  desc.community_len = strlen(community);
  out->reset(snmp_sess_open(&desc));
  return *out ? 0 : -1;
}

SnmpValue snmp_value_of(const netsnmp_variable_list* var) {
  SnmpValue value;
  value.type = var->type;
  switch (var->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      if (var->val.integer != nullptr) value.integer = *var->val.integer;
      break;
    case ASN_COUNTER64:
      if (var->val.counter64 != nullptr) {
        value.high = static_cast<uint32_t>(var->val.counter64->high);
        value.low = static_cast<uint32_t>(var->val.counter64->low);
      }
      break;
    case ASN_OPAQUE:
      value.bytes = var->val.string;
      value.length = var->val.string != nullptr ? var->val_len : 0;
      break;
    default:
      break;
  }
  return value;
}
