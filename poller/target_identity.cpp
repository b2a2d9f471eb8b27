// Target identity: the fields of a target's identity, their comparison and
// their key.
#include "poller/target_identity.h"

// Gathers a target's identity fields as views, so that comparing two targets and building a key
// both work from the same set of fields.
TargetIdentity target_identity(const Target& t) {
  TargetIdentity id;
  id.host = t.host;
  id.oid = t.oid;
  id.table = t.table;
  id.community = t.community;
  id.interface_id = t.interface_id;
  return id;
}

int same_identity(const TargetIdentity& a, const TargetIdentity& b) {
  return a.host == b.host && a.oid == b.oid && a.table == b.table && a.community == b.community &&
                 a.interface_id == b.interface_id
             ? 1
             : 0;
}

std::string identity_key(const Target& t) {
  const TargetIdentity id = target_identity(t);
  std::string key;
  for (const std::string_view field : {id.host, id.oid, id.table, id.community}) {
    key += field;
    // Without this byte, host "a" with oid "bc" would give the same key as host "ab" with oid "c".
    key += '\0';
  }
  key += std::to_string(id.interface_id);
  return key;
}

unsigned char host_fold(unsigned char c) {
  // Bytes outside A to Z pass unchanged, whatever the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
