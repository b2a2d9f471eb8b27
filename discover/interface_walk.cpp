// Interface walk: the column walks over a Net-SNMP single session and the
// storing of each value into its interface record.
#include "discover/interface_walk.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/clock.h"
#include "common/snmp_calls.h"
#include "common/snmp_handle.h"
#include "discover/walk_verdict.h"

namespace {

// The library's opening and closing of sessions is not thread-safe; walks of
// several agents at once (agent_walks) take turns at it.
std::mutex session_mutex;

// Closes the session under session_mutex.
void walk_close(SnmpSessionPtr* session) {
  std::lock_guard<std::mutex> lock(session_mutex);
  session->reset();
}

// The largest ifIndex accepted, 2^31 - 1, which also fits the uint32_t that walk_index returns.
constexpr oid kMaxIfIndex = 2147483647;

// len says how much of oid_name counts: 10 for the ifTable columns, whose eleventh element is just
// a filler zero, and 11 for the ifXTable columns.
struct WalkedColumn {
  IfColumn column;
  const char* label;  // the column's name in IF-MIB
  oid oid_name[11];
  size_t len;
  bool optional;  // an ifXTable column
};

// ifEntry .1.3.6.1.2.1.2.2.1.N and ifXEntry .1.3.6.1.2.1.31.1.1.1.N.
const WalkedColumn kColumns[] = {
    {IfColumn::kIndex, "ifIndex", {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}, 10, false},
    {IfColumn::kDescr, "ifDescr", {1, 3, 6, 1, 2, 1, 2, 2, 1, 2}, 10, false},
    {IfColumn::kType, "ifType", {1, 3, 6, 1, 2, 1, 2, 2, 1, 3}, 10, false},
    {IfColumn::kSpeed, "ifSpeed", {1, 3, 6, 1, 2, 1, 2, 2, 1, 5}, 10, false},
    {IfColumn::kAdminStatus, "ifAdminStatus", {1, 3, 6, 1, 2, 1, 2, 2, 1, 7}, 10, false},
    {IfColumn::kOperStatus, "ifOperStatus", {1, 3, 6, 1, 2, 1, 2, 2, 1, 8}, 10, false},
    {IfColumn::kInOctets, "ifInOctets", {1, 3, 6, 1, 2, 1, 2, 2, 1, 10}, 10, false},
    {IfColumn::kOutOctets, "ifOutOctets", {1, 3, 6, 1, 2, 1, 2, 2, 1, 16}, 10, false},
    {IfColumn::kName, "ifName", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 1}, 11, true},
    {IfColumn::kHCInOctets, "ifHCInOctets", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 6}, 11, true},
    {IfColumn::kHCOutOctets, "ifHCOutOctets", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 10}, 11, true},
    {IfColumn::kHighSpeed, "ifHighSpeed", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 15}, 11, true},
    {IfColumn::kAlias, "ifAlias", {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 18}, 11, true},
};

// Cuts by bytes, so a multibyte character at the limit may be split.
std::string walk_text(std::string_view bytes) { return std::string(bytes.substr(0, kIfTextLimit)); }

// The library's text of the last failure of `session`.
std::string walk_session_error(void* session) {
  int liberr = 0;
  int syserr = 0;
  char* text = nullptr;
  snmp_sess_error(session, &liberr, &syserr, &text);
  std::string out = text != nullptr ? text : "unknown error";
  // snmp_sess_error hands over an allocated string, which has to be freed here after it was
  // copied.
  free(text);
  return out;
}

// For an octet string, bytes points into the variable's own memory, so the value must be used or
// copied before the response is freed. Types not handled here, such as Counter64, keep integer 0
// and empty bytes; their type alone is what walk_store looks at.
WalkValue walk_value_of(const netsnmp_variable_list* var) {
  WalkValue v;
  v.type = var->type;
  if ((var->type == ASN_INTEGER || var->type == ASN_GAUGE || var->type == ASN_COUNTER ||
       var->type == ASN_TIMETICKS) &&
      var->val.integer != nullptr) {
    v.integer = *var->val.integer;
  } else if (var->type == ASN_OCTET_STR && var->val.string != nullptr) {
    v.bytes = std::string_view(reinterpret_cast<const char*>(var->val.string), var->val_len);
  }
  return v;
}

// Progress of one column's walk.
struct ColumnWalk {
  // The OID the next request asks after: the column itself at first, then the last variable taken.
  oid next[kWalkOidLimit];
  size_t next_len = 0;
  bool done = false;
  size_t rows = 0;
};

// "ifDescr (.1.3.6.1.2.1.2.2.1.2): " before what was wrong in the column.
std::string walk_column_error(const WalkedColumn& wanted, const std::string& reason) {
  std::string oid_text;
  for (size_t i = 0; i < wanted.len; ++i) oid_text += "." + std::to_string(wanted.oid_name[i]);
  return std::string(wanted.label) + " (" + oid_text + "): " + reason;
}

// Takes the variables of one response into `rows`, each judged against the
// OID asked for before it. Returns 0, or -1 with *error when the walk is broken.
int walk_take(const WalkedColumn& wanted, const netsnmp_pdu* response, ColumnWalk* walk,
              std::map<uint32_t, IfEntry>* rows, std::string* error) {
  for (const netsnmp_variable_list* var = response->variables; var != nullptr;
       var = var->next_variable) {
    // walk->next moves with every variable taken, so within one GETBULK response each variable is
    // judged against the one before it, not against the OID of the request.
    const WalkVerdict verdict =
        judge_variable(wanted.oid_name, wanted.len, walk->next, walk->next_len, var->name,
                       var->name_length, var->type);
    // Whatever follows in the response is dropped, since a GETBULK can run on past the end of the
    // column.
    if (verdict.step == WalkStep::kEnd) {
      walk->done = true;
      return 0;
    }
    if (verdict.step == WalkStep::kFail) {
      *error = walk_column_error(wanted, verdict.reason);
      return -1;
    }
    // Counts the variables of this column, stored or not. The 100000th is still taken and the next
    // one fails the walk, which bounds the memory one agent can use up.
    if (++walk->rows > kMaxInterfaces) {
      *error = "more interfaces than kelpdiscover takes from one agent";
      return -1;
    }
    // Moves on before the index is checked, so a variable with an unusable index is skipped and
    // not asked for again.
    memcpy(walk->next, var->name, var->name_length * sizeof(oid));
    walk->next_len = var->name_length;
    const uint32_t index = walk_index(wanted.oid_name, wanted.len, var->name, var->name_length);
    if (index != 0) walk_store(wanted.column, index, walk_value_of(var), rows);
  }
  return 0;
}

// Walks one column of the open session. Returns 0, or -1 with *error.
int walk_column(void* session, int version, const WalkedColumn& wanted, double deadline,
                std::map<uint32_t, IfEntry>* rows, std::string* error) {
  ColumnWalk walk;
  // Starting from the bare column OID makes the first GETNEXT or GETBULK return the column's first
  // instance.
  memcpy(walk.next, wanted.oid_name, wanted.len * sizeof(oid));
  walk.next_len = wanted.len;
  while (!walk.done) {
    // Tested before each request, so the limit stops new requests but does not cut short an
    // exchange already under way.
    if (steady_seconds() > deadline) {
      *error = "walk not finished within " + std::to_string(kWalkSeconds) + " s";
      return -1;
    }
    PduPtr request(snmp_pdu_create(version == 2 ? SNMP_MSG_GETBULK : SNMP_MSG_GETNEXT));
    if (!request) {
      *error = "out of memory";
      return -1;
    }
    if (version == 2) {
      // One repeating variable and 24 repetitions ask for up to 24 rows of this column, so 100
      // rows take at least five requests.
      request->non_repeaters = 0;
      request->max_repetitions = kBulkRepetitions;
    }
    snmp_add_null_var(request.get(), walk.next, walk.next_len);
    netsnmp_pdu* raw = nullptr;
    // The library consumes the request, whatever the outcome.
    const int status = snmp_session_exchange(session, request.release(), &raw);
    // Takes ownership before the status is looked at, so that every return below frees the
    // response.
    PduPtr response(raw);
    if (status == STAT_TIMEOUT) {
      *error = "no answer";
      return -1;
    }
    // An SNMPv3 session's error is the agent's refusal, named as the poller names it.
    if (status == STAT_ERROR && snmp_session_refused(session, error)) {
      *error = "SNMPv3 refused: " + *error;
      return -1;
    }
    if (status != STAT_SUCCESS || !response) {
      *error = walk_session_error(session);
      return -1;
    }
    // An empty response would leave walk.next where it was, so judge_answer gets the count before
    // the variables are taken.
    size_t variables = 0;
    for (const netsnmp_variable_list* v = response->variables; v != nullptr; v = v->next_variable) {
      variables++;
    }
    // This is 0 before the first variable is taken, because walk.next is then still the column OID
    // without an index.
    const uint32_t last = walk_index(wanted.oid_name, wanted.len, walk.next, walk.next_len);
    // The map is sorted, so rbegin holds the highest ifIndex known. With rows 1, 2 and 7, a column
    // that has reached 7 is at the last row, and one that stopped at 2 is not.
    const bool at_last_row = last != 0 && !rows->empty() && last >= rows->rbegin()->first;
    const WalkVerdict answer = judge_answer(version, response->errstat, wanted.optional, walk.rows,
                                            at_last_row, variables);
    // The column ended by the answer's status or emptiness, so its variables are not looked at.
    if (answer.step == WalkStep::kEnd) break;
    if (answer.step == WalkStep::kFail) {
      *error = walk_column_error(wanted, answer.reason);
      return -1;
    }
    if (walk_take(wanted, response.get(), &walk, rows, error) != 0) return -1;
  }
  return 0;
}

}  // namespace

// For the column ifDescr and the name ifDescr.7 this returns 7. 0 can stand for "no index" because
// a valid ifIndex starts at 1.
uint32_t walk_index(const oid* column, size_t column_len, const oid* name, size_t name_len) {
  // The length goes first: it guarantees that name[column_len] exists when it is read below.
  if (name_len != column_len + 1) return 0;
  if (netsnmp_oid_is_subtree(column, column_len, name, name_len) != 0) return 0;
  const oid index = name[column_len];
  // An oid element can be wider than 32 bits, so the range is tested before the cast could cut a
  // large value down to a valid-looking one.
  if (index == 0 || index > kMaxIfIndex) return 0;
  return static_cast<uint32_t>(index);
}

// Relies on kColumns listing ifIndex and ifDescr first. A column walked before them would find no
// rows and lose its values.
void walk_store(IfColumn column, uint32_t index, const WalkValue& value,
                std::map<uint32_t, IfEntry>* rows) {
  if (column == IfColumn::kIndex || column == IfColumn::kDescr) {
    if (column == IfColumn::kIndex && value.type != ASN_INTEGER) return;
    if (column == IfColumn::kDescr && value.type != ASN_OCTET_STR) return;
    // Finds or makes the row, so ifIndex.7 and ifDescr.7 meet in one record, and either of them is
    // enough to make it. The index comes from the OID; the value of an ifIndex variable is not
    // used.
    IfEntry& made = (*rows)[index];
    made.if_index = index;
    if (column == IfColumn::kDescr) made.descr = walk_text(value.bytes);
    return;
  }
  auto found = rows->find(index);
  // Drops values of an index that neither ifIndex nor ifDescr reported, so an ifXTable row alone
  // makes no interface.
  if (found == rows->end()) return;
  IfEntry& e = found->second;
  const bool integer = value.type == ASN_INTEGER;
  const bool gauge = value.type == ASN_GAUGE;
  const bool text = value.type == ASN_OCTET_STR;
  // Gives back the full Gauge32 range where long has 32 bits: 4294967295 is held there as -1, and
  // the cast makes it 4294967295 again.
  const uint32_t unsigned_value = static_cast<uint32_t>(value.integer);
  switch (column) {
    case IfColumn::kType:
      if (integer) e.type = static_cast<int32_t>(value.integer);
      break;
    case IfColumn::kSpeed:
      if (gauge) e.speed = unsigned_value;
      break;
    case IfColumn::kAdminStatus:
      if (integer) e.admin_status = static_cast<int32_t>(value.integer);
      break;
    case IfColumn::kOperStatus:
      if (integer) e.oper_status = static_cast<int32_t>(value.integer);
      break;
    case IfColumn::kInOctets:
      // Only the presence of the counter is kept, not its value. The type must match: a Counter32
      // sent in a 64-bit column does not set has_in64.
      e.has_in32 = e.has_in32 || value.type == ASN_COUNTER;
      break;
    case IfColumn::kOutOctets:
      e.has_out32 = e.has_out32 || value.type == ASN_COUNTER;
      break;
    case IfColumn::kName:
      if (text) e.name = walk_text(value.bytes);
      break;
    case IfColumn::kHCInOctets:
      e.has_in64 = e.has_in64 || value.type == ASN_COUNTER64;
      break;
    case IfColumn::kHCOutOctets:
      e.has_out64 = e.has_out64 || value.type == ASN_COUNTER64;
      break;
    case IfColumn::kHighSpeed:
      if (gauge) e.high_speed = unsigned_value;
      break;
    case IfColumn::kAlias:
      if (text) e.alias = walk_text(value.bytes);
      break;
    // ifIndex and ifDescr returned above and do not get here.
    default:
      break;
  }
}

namespace {

// The trailing 0 is the instance of a scalar object, so these are complete names for a GET.
const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};

bool system_is(const oid* want, size_t want_len, const oid* name, size_t name_len) {
  return snmp_oid_compare(want, want_len, name, name_len) == 0;
}

// One GET of sysDescr.0, sysUpTime.0 and sysName.0 on the open session.
void walk_system(void* session, SystemGroup* out) {
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  if (request == nullptr) return;
  for (const auto& [name, len] :
       {std::pair{kSysDescr, OID_LENGTH(kSysDescr)}, std::pair{kSysUpTime, OID_LENGTH(kSysUpTime)},
        std::pair{kSysName, OID_LENGTH(kSysName)}}) {
    snmp_add_null_var(request, name, len);
  }
  netsnmp_pdu* raw = nullptr;
  const int status = snmp_session_exchange(session, request, &raw);
  PduPtr response(raw);
  // In SNMPv1 one unknown object fails the whole GET, so all three values stay unset. In v2c the
  // missing one arrives with an exception type, which system_store ignores, and the others are
  // kept.
  if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) return;
  for (const netsnmp_variable_list* v = response->variables; v != nullptr; v = v->next_variable) {
    WalkValue value = walk_value_of(v);
    system_store(v->name, v->name_length, value, out);
  }
}

}  // namespace

// Both the type and the whole OID must match, so a value of the wrong type leaves its field unset
// and not empty or zero.
void system_store(const oid* name, size_t name_len, const WalkValue& value, SystemGroup* out) {
  if (value.type == ASN_OCTET_STR && system_is(kSysName, OID_LENGTH(kSysName), name, name_len)) {
    out->name = std::string(value.bytes.substr(0, kIfTextLimit));
  } else if (value.type == ASN_OCTET_STR &&
             system_is(kSysDescr, OID_LENGTH(kSysDescr), name, name_len)) {
    out->descr = std::string(value.bytes.substr(0, kSysDescrLimit));
  } else if (value.type == ASN_TIMETICKS &&
             system_is(kSysUpTime, OID_LENGTH(kSysUpTime), name, name_len)) {
    // Goes through unsigned long so that no sign is extended. Where long has 32 bits, 3000000000
    // ticks are held as -1294967296, and a direct cast to 64 bits would give a huge uptime.
    out->uptime = static_cast<uint64_t>(static_cast<unsigned long>(value.integer));
  }
}

// Opens one session, walks the columns one after another into a map, asks for the system group
// when wanted, and moves the rows to *out at the very end. That is why *out is still empty on
// every error return.
int walk_interfaces(const char* peer, const char* community, int version, std::vector<IfEntry>* out,
                    std::string* error, SystemGroup* system) {
  out->clear();
  SnmpSessionPtr session;
  std::string reason;
  int opened = 0;
  {
    // The lock covers the opening alone. Held during the walk, it would make agents walked in
    // parallel wait for one another.
    std::lock_guard<std::mutex> lock(session_mutex);
    opened = snmp_session_open(peer, community, version, &session, &reason);
  }
  if (opened != 0) {
    *error = "cannot open an SNMP session: " + reason;
    return -1;
  }
  // One deadline for all columns together, counted from the opened session.
  const double deadline = steady_seconds() + kWalkSeconds;
  std::map<uint32_t, IfEntry> rows;
  for (const WalkedColumn& wanted : kColumns) {
    int failed = walk_column(session.get(), version, wanted, deadline, &rows, error);
    // Tested after ifDescr and not after ifIndex, because ifDescr can still make the rows when the
    // agent sends no ifIndex. Later columns make none, so an empty map is final here.
    if (failed == 0 && wanted.column == IfColumn::kDescr && rows.empty()) {
      *error = "no ifTable";
      failed = -1;
    }
    if (failed != 0) {
      walk_close(&session);
      return -1;
    }
  }
  // Runs after the last column, outside the deadline, and cannot change the result.
  if (system != nullptr) walk_system(session.get(), system);
  walk_close(&session);
  out->reserve(rows.size());
  // Map order is what puts the interfaces in ifIndex order.
  for (auto& [index, entry] : rows) out->push_back(std::move(entry));
  return 0;
}
