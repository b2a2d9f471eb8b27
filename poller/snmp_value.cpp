// The value of an answered variable: its type and the fields the evaluation reads.
#include "poller/snmp_value.h"

// Copies an answered variable's type and, for the integer, counter, gauge, ticks and opaque types,
// its content into an SnmpValue; for other types only the type is set.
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
      // Only the pointer is kept, so the variable must outlive the value.
      value.bytes = var->val.string;
      value.length = var->val.string != nullptr ? var->val_len : 0;
      break;
    default:
      break;
  }
  return value;
}
