// SNMP calls: the table of Net-SNMP functions through which both engines and
// kelpdiscover send requests, so that a test can make a send fail.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

// The library calls that send a request. The programs call these, never the
// library functions directly; a test replaces an entry (and restores it).
struct SnmpCalls {
  // snmp_sess_synch_response: sends `pdu` (consumed) and waits for the answer.
  int (*synch_response)(void* session, netsnmp_pdu* pdu, netsnmp_pdu** response);
  // snmp_sess_async_send: sends `pdu` (owned by the library unless it returns 0).
  int (*async_send)(void* session, netsnmp_pdu* pdu, netsnmp_callback callback, void* magic);
};

// The library's own functions.
SnmpCalls snmp_library_calls();

// The calls in use: the library's, unless a test replaced some.
extern SnmpCalls snmp_calls;
