// The value of an answered variable as the poller's evaluation reads it; the
// library's start and its handles are common/snmp_handle.h.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "common/snmp_handle.h"
#include "poller/evaluate_sample.h"

// The value of `var` as the sample evaluation reads it.
SnmpValue snmp_value_of(const netsnmp_variable_list* var);
