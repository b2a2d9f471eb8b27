// Net-SNMP handles: opening a single session to one agent, SNMPv1/v2c with a
// community or SNMPv3 with the credentials of a profile.
#include "common/snmp_handle.h"

#include <net-snmp/library/transform_oids.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "common/config.h"
#include "common/snmp_calls.h"
#include "common/snmp_profile.h"

namespace {

// The protocol OIDs of the library for the names of the profiles file.
struct ProtoOid {
  const oid* name;
  size_t len;
};

ProtoOid auth_oid(SnmpAuth a) {
  switch (a) {
#ifndef NETSNMP_DISABLE_MD5
    case SnmpAuth::kMd5:
      return {usmHMACMD5AuthProtocol, OID_LENGTH(usmHMACMD5AuthProtocol)};
#endif
    case SnmpAuth::kSha1:
      return {usmHMACSHA1AuthProtocol, OID_LENGTH(usmHMACSHA1AuthProtocol)};
    case SnmpAuth::kSha224:
      return {usmHMAC128SHA224AuthProtocol, OID_LENGTH(usmHMAC128SHA224AuthProtocol)};
    case SnmpAuth::kSha256:
      return {usmHMAC192SHA256AuthProtocol, OID_LENGTH(usmHMAC192SHA256AuthProtocol)};
    case SnmpAuth::kSha384:
      return {usmHMAC256SHA384AuthProtocol, OID_LENGTH(usmHMAC256SHA384AuthProtocol)};
    case SnmpAuth::kSha512:
      return {usmHMAC384SHA512AuthProtocol, OID_LENGTH(usmHMAC384SHA512AuthProtocol)};
    default:
      return {nullptr, 0};
  }
}

ProtoOid priv_oid(SnmpPriv p) {
  switch (p) {
#ifndef NETSNMP_DISABLE_DES
    case SnmpPriv::kDes:
      return {usmDESPrivProtocol, OID_LENGTH(usmDESPrivProtocol)};
#endif
    case SnmpPriv::kAes128:
      return {usmAESPrivProtocol, OID_LENGTH(usmAESPrivProtocol)};
#ifdef NETSNMP_DRAFT_BLUMENTHAL_AES_04
    case SnmpPriv::kAes192:
      return {usmAES192PrivProtocol, OID_LENGTH(usmAES192PrivProtocol)};
    case SnmpPriv::kAes256:
      return {usmAES256PrivProtocol, OID_LENGTH(usmAES256PrivProtocol)};
    case SnmpPriv::kAes192C:
      return {usmAES192CiscoPrivProtocol, OID_LENGTH(usmAES192CiscoPrivProtocol)};
    case SnmpPriv::kAes256C:
      return {usmAES256CiscoPrivProtocol, OID_LENGTH(usmAES256CiscoPrivProtocol)};
#endif
    default:
      return {nullptr, 0};
  }
}

// A profile's master keys (Ku), made from its passphrases once: the hashing
// of a megabyte per key is too slow for every session the poller opens.
struct ProfileKeys {
  u_char auth[USM_AUTH_KU_LEN] = {};
  size_t auth_len = 0;
  u_char priv[USM_PRIV_KU_LEN] = {};
  size_t priv_len = 0;
  int ok = 0;
};

std::map<std::string, ProfileKeys>& profile_keys() {
  static std::map<std::string, ProfileKeys> keys;
  return keys;
}

// The keys of `p`; ok 0 when the library refused a passphrase or protocol.
const ProfileKeys& keys_of(const SnmpProfile& p) {
  auto [it, added] = profile_keys().try_emplace(p.name);
  ProfileKeys& k = it->second;
  if (!added) return k;
  if (p.level == SnmpLevel::kNoAuthNoPriv) {
    k.ok = 1;
    return k;
  }
  const ProtoOid a = auth_oid(p.auth);
  if (a.name == nullptr) return k;
  k.auth_len = sizeof k.auth;
  if (generate_Ku(a.name, static_cast<u_int>(a.len),
                  reinterpret_cast<const u_char*>(p.auth_pass.data()), p.auth_pass.size(), k.auth,
                  &k.auth_len) != SNMPERR_SUCCESS) {
    return k;
  }
  if (p.level == SnmpLevel::kAuthPriv) {
    if (priv_oid(p.priv).name == nullptr) return k;
    k.priv_len = sizeof k.priv;
    if (generate_Ku(a.name, static_cast<u_int>(a.len),
                    reinterpret_cast<const u_char*>(p.priv_pass.data()), p.priv_pass.size(), k.priv,
                    &k.priv_len) != SNMPERR_SUCCESS) {
      return k;
    }
  }
  k.ok = 1;
  return k;
}

// Fills the SNMPv3 part of `desc` for profile `p`; the library copies the
// names and protocols, the keys are arrays of the descriptor. Returns "" or
// why it cannot be used.
std::string describe_v3(const SnmpProfile& p, netsnmp_session* desc) {
  const ProfileKeys& k = keys_of(p);
  if (!k.ok) return "profile " + p.name + ": the library refuses its protocols or passphrases";
  desc->version = SNMP_VERSION_3;
  desc->securityModel = USM_SEC_MODEL_NUMBER;
  desc->securityName = const_cast<char*>(p.user.c_str());
  desc->securityNameLen = p.user.size();
  if (!p.context.empty()) {
    desc->contextName = const_cast<char*>(p.context.c_str());
    desc->contextNameLen = p.context.size();
  }
  desc->securityLevel = p.level == SnmpLevel::kNoAuthNoPriv ? SNMP_SEC_LEVEL_NOAUTH
                        : p.level == SnmpLevel::kAuthNoPriv ? SNMP_SEC_LEVEL_AUTHNOPRIV
                                                            : SNMP_SEC_LEVEL_AUTHPRIV;
  if (p.level == SnmpLevel::kNoAuthNoPriv) return "";
  const ProtoOid a = auth_oid(p.auth);
  desc->securityAuthProto = const_cast<oid*>(a.name);
  desc->securityAuthProtoLen = a.len;
  memcpy(desc->securityAuthKey, k.auth, k.auth_len);
  desc->securityAuthKeyLen = k.auth_len;
  if (p.level == SnmpLevel::kAuthNoPriv) return "";
  const ProtoOid v = priv_oid(p.priv);
  desc->securityPrivProto = const_cast<oid*>(v.name);
  desc->securityPrivProtoLen = v.len;
  memcpy(desc->securityPrivKey, k.priv, k.priv_len);
  desc->securityPrivKeyLen = k.priv_len;
  return "";
}

// The engine IDs the library discovered, by peer: a session opened with one
// skips the discovery (a round trip, and the default engine opens a session
// per target and round). A refusal forgets the peer's, so an agent given a
// new engine ID is probed again. Guarded by its own mutex: the poll workers
// open sessions under one lock and judge refusals under another.
struct EngineIds {
  std::mutex mutex;
  std::map<std::string, std::string> by_peer;
};

EngineIds& engine_ids() {
  static EngineIds ids;
  return ids;
}

// The SNMP library keeps its USM users and agents' clocks process-wide and
// without a lock: every SNMPv3 open and exchange of threads takes this one.
std::mutex& v3_mutex() {
  static std::mutex m;
  return m;
}

void engine_id_forget(const netsnmp_session* session) {
  if (session == nullptr || session->peername == nullptr) return;
  EngineIds& ids = engine_ids();
  std::lock_guard<std::mutex> lock(ids.mutex);
  ids.by_peer.erase(session->peername);
}

// The library's text of error `code`. snmp_api_errstring writes it into one
// static buffer: the poll workers call it under this lock, and copy it.
std::string library_error_text(int code) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  return snmp_api_errstring(code);
}

int refusal_code(int code) {
  switch (code) {
    case SNMPERR_UNKNOWN_USER_NAME:
    case SNMPERR_AUTHENTICATION_FAILURE:
    case SNMPERR_DECRYPTION_ERR:
    case SNMPERR_UNKNOWN_ENG_ID:
    case SNMPERR_UNSUPPORTED_SEC_LEVEL:
    case SNMPERR_UNKNOWN_SEC_MODEL:
    case SNMPERR_NOT_IN_TIME_WINDOW:
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
    case SNMPERR_USM_DECRYPTIONERROR:
    case SNMPERR_USM_UNKNOWNENGINEID:
    case SNMPERR_USM_NOTINTIMEWINDOW:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void snmp_library_init() { init_snmp("KELP"); }

int snmp_session_open(const char* peer, const char* community, int version, SnmpSessionPtr* out,
                      std::string* error) {
  netsnmp_session desc;
  snmp_sess_init(&desc);
  desc.version = version == 2 ? SNMP_VERSION_2c : SNMP_VERSION_1;
  // The library copies the peer name and the community when it opens the session.
  desc.peername = const_cast<char*>(peer);
  const std::string profile = config.SNMP_Profiles.empty() ? "" : snmp_profile_ref(community);
  std::string engine_id;  // the peer's, when known: the library then skips its discovery
  if (!profile.empty()) {
    const SnmpProfile* p = snmp_profile_find(config.snmp_profiles, profile);
    const std::string why = p == nullptr ? "no SNMPv3 profile " + profile : describe_v3(*p, &desc);
    if (!why.empty()) {
      out->reset();
      if (error != nullptr) *error = why;
      return -1;
    }
    EngineIds& ids = engine_ids();
    std::lock_guard<std::mutex> lock(ids.mutex);
    if (auto it = ids.by_peer.find(peer); it != ids.by_peer.end()) engine_id = it->second;
    if (!engine_id.empty()) {
      desc.securityEngineID = reinterpret_cast<u_char*>(engine_id.data());
      desc.securityEngineIDLen = engine_id.size();
    }
  } else {
    desc.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
    desc.community_len = strlen(community);
  }
  if (profile.empty()) {
    out->reset(snmp_sess_open(&desc));
  } else {
    std::lock_guard<std::mutex> lock(v3_mutex());
    out->reset(snmp_sess_open(&desc));
  }
  if (*out && !profile.empty() && engine_id.empty()) {
    const netsnmp_session* opened = snmp_sess_session(out->get());
    if (opened != nullptr && opened->securityEngineIDLen > 0) {
      EngineIds& ids = engine_ids();
      std::lock_guard<std::mutex> lock(ids.mutex);
      ids.by_peer[peer] = std::string(reinterpret_cast<const char*>(opened->securityEngineID),
                                      opened->securityEngineIDLen);
    }
  }
  if (*out) return 0;
  if (error != nullptr) {
    int liberr = 0;
    int syserr = 0;
    char* text = nullptr;
    snmp_error(&desc, &liberr, &syserr, &text);
    *error = text != nullptr ? text : "unknown error";
    free(text);
  }
  return -1;
}

int snmp_session_exchange(void* session, netsnmp_pdu* request, netsnmp_pdu** response) {
  const netsnmp_session* opened = snmp_sess_session(session);
  if (opened == nullptr || opened->version != SNMP_VERSION_3) {
    return snmp_calls.synch_response(session, request, response);
  }
  std::lock_guard<std::mutex> lock(v3_mutex());
  return snmp_calls.synch_response(session, request, response);
}

int snmp_session_refused(void* session, std::string* text) {
  int syserr = 0;
  int liberr = 0;
  char* msg = nullptr;
  snmp_sess_error(session, &syserr, &liberr, &msg);  // the system's errno, then the library's
  free(msg);
  const netsnmp_session* opened = snmp_sess_session(session);
  if (opened == nullptr || opened->version != SNMP_VERSION_3) return 0;
  engine_id_forget(opened);
  // The report's kind when the library kept it (an unauthenticated report it
  // dropped, or an unparsable answer, leaves none).
  *text = refusal_code(liberr) ? library_error_text(liberr)
                               : "the agent refused the profile (wrong key, unknown user or "
                                 "security level)";
  return 1;
}

int snmp_answer_refused(int op, const netsnmp_session* session, const netsnmp_pdu* pdu,
                        std::string* text) {
  const bool report = pdu != nullptr && pdu->command == SNMP_MSG_REPORT;
  if (op != NETSNMP_CALLBACK_OP_SEC_ERROR && !report) return 0;
  engine_id_forget(session);
  int code = report ? snmpv3_get_report_type(const_cast<netsnmp_pdu*>(pdu)) : 0;
  if (code == 0 && session != nullptr) code = session->s_snmp_errno;
  *text = code != 0 ? library_error_text(code) : "security error";
  return 1;
}

int snmp_community_keyed(const char* community) {
  if (config.SNMP_Profiles.empty()) return 0;
  const std::string name = snmp_profile_ref(community);
  if (name.empty()) return 0;
  const SnmpProfile* p = snmp_profile_find(config.snmp_profiles, name);
  return p != nullptr && p->level != SnmpLevel::kNoAuthNoPriv ? 1 : 0;
}

namespace {

// 1 when the agent at `peer` answers the library's engine ID discovery: an
// SNMPv3 session without user or credentials opens only when it does.
int silence_discovery_answered(const char* peer) {
  netsnmp_session desc;
  snmp_sess_init(&desc);
  desc.version = SNMP_VERSION_3;
  desc.peername = const_cast<char*>(peer);
  desc.securityModel = USM_SEC_MODEL_NUMBER;
  desc.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
  desc.retries = 0;
  std::lock_guard<std::mutex> lock(v3_mutex());
  SnmpSessionPtr probe(snmp_sess_open(&desc));
  return probe ? 1 : 0;
}

// 1 when a GET of sysUpTime.0 with the credentials of `community` goes
// unanswered (no retries; *text then `silent`) or is refused (*text the
// refusal's).
int silence_get_refused(const char* peer, const char* community, const char* silent,
                        std::string* text) {
  SnmpSessionPtr session;
  if (snmp_session_open(peer, community, SNMP_VERSION_3, &session) != 0) return 0;
  netsnmp_session* opened = snmp_sess_session(session.get());
  if (opened == nullptr) return 0;
  opened->retries = 0;
  static const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, kSysUpTime, OID_LENGTH(kSysUpTime));
  netsnmp_pdu* response = nullptr;
  const int status = snmp_session_exchange(session.get(), request, &response);
  PduPtr answer(response);
  if (status == STAT_TIMEOUT) {
    *text = silent;
    return 1;
  }
  return status == STAT_ERROR && snmp_session_refused(session.get(), text);
}

}  // namespace

int snmp_silence_refused(const char* peer, const char* community, std::string* text) {
  if (!snmp_community_keyed(community)) return 0;
  const SnmpProfile* p = snmp_profile_find(config.snmp_profiles, snmp_profile_ref(community));
  const char* silent =
      p->level == SnmpLevel::kAuthPriv ? kSilenceRefusalText : kSilenceAuthRefusalText;
  return silence_discovery_answered(peer) && silence_get_refused(peer, community, silent, text);
}
