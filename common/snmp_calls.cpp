// SNMP calls: the table of Net-SNMP send functions, set to the library's.
#include "common/snmp_calls.h"

SnmpCalls snmp_library_calls() {
  SnmpCalls calls;
  calls.synch_response = snmp_sess_synch_response;
  calls.async_send = snmp_sess_async_send;
  return calls;
}

SnmpCalls snmp_calls = snmp_library_calls();
