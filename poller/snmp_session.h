// SNMP session of the poller: the one-time library start and the value of a
// variable as the evaluation reads it; the handles are common/snmp_handle.h.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "common/snmp_handle.h"
#include "poller/evaluate_sample.h"

// Starts the SNMP library under the application name "KELP". Call once, from
// the main thread, before any other thread exists.
void snmp_library_init();

// The value of `var` as the sample evaluation reads it.
SnmpValue snmp_value_of(const netsnmp_variable_list* var);
