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
// With an SNMP_Profiles file in use (config.SNMP_Profiles) a community
// "v3:NAME" opens an SNMPv3 session with the USM credentials of profile NAME
// instead (whatever `version`): the library discovers the agent's engine ID as
// it opens the session and keeps its time in step; an unknown profile is an
// error. The keys of a profile are computed from its passphrases once, and
// the engine ID of a peer is discovered once (again after a refusal).
// Returns 0 with *out set, or -1 with *out empty when no session could be
// opened (and, when `error` is given, the library's reason in *error).
// Not thread-safe: the poller calls it with the WorkQueue mutex held (the
// engine IDs have a lock of their own, shared with the refusal checks below).
int snmp_session_open(const char* peer, const char* community, int version, SnmpSessionPtr* out,
                      std::string* error = nullptr);

// snmp_sess_synch_response of `session` (which consumes `request`). The SNMP
// library's SNMPv3 state (users, agents' clocks) is process-wide and has no
// lock: exchanges of SNMPv3 sessions, and their opens, take one lock, so the
// threads of a program make them one at a time; v1 and v2c ones run side by side.
int snmp_session_exchange(void* session, netsnmp_pdu* request, netsnmp_pdu** response);

// For a synchronous exchange of `session` that failed with STAT_ERROR: 1 when
// the session is SNMPv3, whose such failure is the agent's refusal (its
// report: unknown user, wrong digest, cannot decrypt, unsupported security
// level), with a text of it in *text (the library's when it kept the kind).
int snmp_session_refused(void* session, std::string* text);

// 1 when the callback of an asynchronous request (`op`, `session`, `pdu` as
// the library passed them) tells an SNMPv3 refusal rather than an answer or
// a time-out, with the library's text of it in *text.
int snmp_answer_refused(int op, const netsnmp_session* session, const netsnmp_pdu* pdu,
                        std::string* text);

// What an agent's silence to a profile's requests is taken for (see
// snmp_silence_refused): with privacy, and with authentication only.
constexpr const char* kSilenceRefusalText =
    "no answer to its encrypted requests, though the agent answers engine ID discovery "
    "(wrong privacy passphrase or protocol)";
constexpr const char* kSilenceAuthRefusalText =
    "no answer to its authenticated requests, though the agent answers engine ID discovery "
    "(wrong passphrase or protocol)";

// 1 when `community` refers to an SNMPv3 profile with keys (authNoPriv or
// authPriv; an SNMP_Profiles file in use).
int snmp_community_keyed(const char* community);

// For a request of a profile with keys (`community` "v3:NAME") to `peer` that
// went unanswered: 1 when the silence is the agent's refusal of the profile,
// with its reason in *text. An agent drops a request it cannot decrypt (a
// wrong privacy passphrase or protocol) and sends no report, and the library
// drops a report it cannot authenticate (an agent that signs its report of a
// wrong digest with its own key), so two probes tell such a refusal from a
// time-out: the library's engine ID discovery (unauthenticated) must be
// answered, and a GET of sysUpTime.0 with the profile must go unanswered or
// be refused. 0 for any other outcome (the agent silent to the discovery
// too, or answering the GET: a time-out as any other) and for other
// communities. Each probe waits the library's timeout once, without retries:
// a silent agent costs one wait. Takes the SNMPv3 lock as snmp_session_open
// and snmp_session_exchange do.
int snmp_silence_refused(const char* peer, const char* community, std::string* text);
