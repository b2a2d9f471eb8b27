// Interface walk: reads an agent's IF-MIB interface tables (ifTable and, where
// the agent has it, ifXTable) over SNMP, by numeric OIDs, into one record per
// interface. GETBULK in v2c, GETNEXT in v1; the whole walk of an agent is
// bounded in time, and every value is checked for its type and cut to its limit.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kIfTextLimit = 255;  // ifDescr, ifName, ifAlias: bytes kept (VARBINARY(255))
constexpr int kWalkSeconds = 60;      // one agent's whole walk
constexpr int kBulkRepetitions = 24;  // rows asked for by one GETBULK
constexpr size_t kMaxInterfaces = 100000;

// One interface as its agent describes it. Texts are the agent's bytes.
struct IfEntry {
  uint32_t if_index = 0;
  std::optional<std::string> descr;    // ifDescr (none when not sent)
  std::optional<std::string> name;     // ifName (ifXTable)
  std::optional<std::string> alias;    // ifAlias (ifXTable)
  std::optional<int32_t> type;         // ifType
  std::optional<uint32_t> speed;       // ifSpeed, bits per second
  std::optional<uint32_t> high_speed;  // ifHighSpeed, Mbit/s (ifXTable)
  int32_t admin_status = 0;            // ifAdminStatus: 1 up, 2 down, 3 testing; 0 not sent
  int32_t oper_status = 0;             // ifOperStatus
  bool has_in32 = false;               // ifInOctets
  bool has_out32 = false;              // ifOutOctets
  bool has_in64 = false;               // ifHCInOctets (Counter64)
  bool has_out64 = false;              // ifHCOutOctets (Counter64)
};

// The agent's system group (SNMPv2-MIB), each value unset when not sent.
struct SystemGroup {
  std::optional<std::string> name;   // sysName.0, cut to kIfTextLimit bytes
  std::optional<std::string> descr;  // sysDescr.0, cut to kSysDescrLimit bytes
  std::optional<uint64_t> uptime;    // sysUpTime.0, hundredths of a second
};
constexpr size_t kSysDescrLimit = 1024;  // VARBINARY(1024)

// The columns read, in the order they are walked.
enum class IfColumn {
  kIndex,
  kDescr,
  kType,
  kSpeed,
  kAdminStatus,
  kOperStatus,
  kInOctets,
  kOutOctets,
  kName,
  kHCInOctets,
  kHCOutOctets,
  kHighSpeed,
  kAlias,
};

// One value of a walked column, as the library delivered it.
struct WalkValue {
  unsigned char type = 0;  // ASN_* type
  long integer = 0;        // INTEGER, Gauge32, Counter32
  std::string_view bytes;  // OCTET STRING
};

// Stores one value of a GET of the system group into `out` by its OID `name`
// (sysDescr.0, sysUpTime.0, sysName.0); any other OID or a wrong type is ignored.
void system_store(const oid* name, size_t name_len, const WalkValue& value, SystemGroup* out);

// The ifIndex of a column instance: `name` must be the column OID `column`
// followed by exactly one sub-identifier of 1..2147483647. Returns it, or 0.
uint32_t walk_index(const oid* column, size_t column_len, const oid* name, size_t name_len);

// Stores one value into `rows`: ifIndex and ifDescr values make a row, the
// other columns only fill rows already made; a value of the wrong type is
// ignored. Texts are cut to kIfTextLimit bytes.
void walk_store(IfColumn column, uint32_t index, const WalkValue& value,
                std::map<uint32_t, IfEntry>* rows);

// Walks the agent at `peer` (a peer name as the library opens it) with
// `community`, SNMPv2c when `version` is 2, else SNMPv1, within kWalkSeconds.
// Walks of several agents may run at once, each in a thread of its own.
// A column ends only where the agent says so (walk_verdict): any other answer
// fails the walk, naming the column and what was wrong.
// Returns 0 with *out holding the interfaces in ifIndex order; -1 with *error
// set ("no answer", "COLUMN (OID): what was wrong", "no ifTable", ...), *out empty.
// With `system`, a walk that succeeded also asks the agent for its system
// group in one GET; what it does not answer stays unset (the walk still
// succeeds).
int walk_interfaces(const char* peer, const char* community, int version, std::vector<IfEntry>* out,
                    std::string* error, SystemGroup* system = nullptr);
