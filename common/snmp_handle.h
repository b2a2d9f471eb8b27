// Net-SNMP handles shared by the poller and kelpdiscover: the library's start,
// owners of a single session and of a PDU, and the opening of a session to one agent.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <memory>
#include <string>

// Starts the SNMP library under the application name "KELP". Call once, from
// the main thread, before any other thread exists.
void snmp_library_init();

// Owner of an opened single-session handle (snmp_sess_close).
struct SnmpSessionClose {
  void operator()(void* session) const { snmp_sess_close(session); }
};
using SnmpSessionPtr = std::unique_ptr<void, SnmpSessionClose>;

// Owner of a PDU (snmp_free_pdu).
struct PduFree {
  void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduFree>;

// Opens a session to `peer` ("host:port") with `community`, SNMPv2c when
// `version` is 2 and SNMPv1 otherwise; the library's timeout and retries.
// Returns 0 with *out set, or -1 with *out empty when no session could be
// opened (and, when `error` is given, the library's reason in *error).
// Not thread-safe: the poller calls it with the WorkQueue mutex held.
int snmp_session_open(const char* peer, const char* community, int version, SnmpSessionPtr* out,
                      std::string* error = nullptr);
