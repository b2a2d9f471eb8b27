// The lab's ceiling: one round of GETs over the OIDs of a target list with the
// Net-SNMP asynchronous API, many requests in flight, as a plain client would.
//
//   snmp_ceiling TARGETS OIDS_PER_REQUEST IN_FLIGHT [PER_AGENT]
//
// TARGETS is a poller target list (host oid bits community ...); the OIDs of one
// host and community go into requests of up to OIDS_PER_REQUEST each. At most
// IN_FLIGHT requests are outstanding in all and PER_AGENT (default 8) per agent.
// A request that timed out (after the library's retries) marks its agent as
// not answering: its remaining requests are not sent this round. Timeout and
// retries are the library's (snmp.conf). SNMP v2c to port SNMP_PORT (environment, default 161).
// Prints one line of key=value figures.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kLineSize = 512;
constexpr int kDefaultPerAgent = 8;

struct PduFree {
  void operator()(netsnmp_pdu* p) const { snmp_free_pdu(p); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduFree>;

struct SessionClose {
  void operator()(netsnmp_session* s) const { snmp_close(s); }
};
using SessionPtr = std::unique_ptr<netsnmp_session, SessionClose>;

struct Oid {
  oid name[MAX_OID_LEN];
  size_t length = MAX_OID_LEN;
};

struct Agent {
  std::string peer;
  std::string community;
  std::vector<Oid> oids;
  std::deque<size_t> pending;  // first OID index of each request not yet sent
  SessionPtr session;
  int in_flight = 0;
  int silent = 0;  // a request timed out: send it nothing more
};

struct Round {
  std::vector<Agent> agents;
  size_t oids_per_request = 1;
  int in_flight_max = 1;
  int per_agent_max = kDefaultPerAgent;
  int in_flight = 0;
  long requests = 0;
  long answered = 0;    // varbinds with a value
  long exceptions = 0;  // noSuch* or an error status
  long timeouts = 0;
  long not_sent = 0;  // OIDs of agents that stopped answering
};

double ceiling_cpu_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ceiling_clock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Returns 0 when the list was read into `round`; -1 when it cannot be opened.
int ceiling_read_targets(const char* path, Round* round) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return -1;
  std::map<std::string, size_t> index;
  char line[kLineSize];
  while (fgets(line, sizeof line, file) != nullptr) {
    char host[kLineSize], oid_text[kLineSize], bits[kLineSize], community[kLineSize];
    if (line[0] == '#' || sscanf(line, "%s %s %s %s", host, oid_text, bits, community) != 4) {
      continue;
    }
    const std::string key = std::string(host) + " " + community;
    auto found = index.find(key);
    if (found == index.end()) {
      found = index.emplace(key, round->agents.size()).first;
      round->agents.emplace_back();
      round->agents.back().peer = host;
      round->agents.back().community = community;
    }
    Oid parsed;
    if (snmp_parse_oid(oid_text, parsed.name, &parsed.length) == nullptr) {
      fprintf(stderr, "snmp_ceiling: bad OID %s\n", oid_text);
      continue;
    }
    round->agents[found->second].oids.push_back(parsed);
  }
  fclose(file);
  return 0;
}

int ceiling_callback(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic);

// Returns 0 when every agent has a session; -1 otherwise.
int ceiling_open_sessions(Round* round, const char* port) {
  for (Agent& agent : round->agents) {
    netsnmp_session desc;
    snmp_sess_init(&desc);
    desc.version = SNMP_VERSION_2c;
    const std::string peer = agent.peer + ":" + port;
    desc.peername = const_cast<char*>(peer.c_str());
    desc.community = reinterpret_cast<u_char*>(const_cast<char*>(agent.community.c_str()));
    desc.community_len = agent.community.size();
    desc.callback = ceiling_callback;
    desc.callback_magic = &agent;
    agent.session.reset(snmp_open(&desc));
    if (!agent.session) {
      snmp_perror("snmp_open");
      return -1;
    }
    for (size_t first = 0; first < agent.oids.size(); first += round->oids_per_request) {
      agent.pending.push_back(first);
    }
  }
  return 0;
}

Round* ceiling_round = nullptr;

// Sends the next request of `agent`; returns 1 when one was sent.
int ceiling_send_one(Round* round, Agent* agent) {
  if (agent->silent || agent->pending.empty()) return 0;
  const size_t first = agent->pending.front();
  agent->pending.pop_front();
  PduPtr request(snmp_pdu_create(SNMP_MSG_GET));
  const size_t last = std::min(first + round->oids_per_request, agent->oids.size());
  for (size_t i = first; i < last; ++i) {
    snmp_add_null_var(request.get(), agent->oids[i].name, agent->oids[i].length);
  }
  if (snmp_async_send(agent->session.get(), request.get(), ceiling_callback, agent) == 0) {
    snmp_perror("snmp_async_send");
    round->not_sent += static_cast<long>(last - first);
    return 0;
  }
  request.release();  // the library owns it now
  ++agent->in_flight;
  ++round->in_flight;
  ++round->requests;
  return 1;
}

// Fills the free slots, one request per agent in turn.
void ceiling_pump(Round* round) {
  int sent = 1;
  while (sent && round->in_flight < round->in_flight_max) {
    sent = 0;
    for (Agent& agent : round->agents) {
      if (round->in_flight >= round->in_flight_max) break;
      if (agent.in_flight < round->per_agent_max) sent |= ceiling_send_one(round, &agent);
    }
  }
}

void ceiling_agent_silent(Round* round, Agent* agent) {
  agent->silent = 1;
  for (size_t first : agent->pending) {
    round->not_sent +=
        static_cast<long>(std::min(round->oids_per_request, agent->oids.size() - first));
  }
  agent->pending.clear();
}

int ceiling_callback(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  // A retry the library sent: the request is still in flight.
  if (operation == NETSNMP_CALLBACK_OP_RESEND) return 1;
  Round* round = ceiling_round;
  Agent* agent = static_cast<Agent*>(magic);
  --agent->in_flight;
  --round->in_flight;
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr) {
    for (netsnmp_variable_list* var = pdu->variables; var != nullptr; var = var->next_variable) {
      const bool exception = pdu->errstat != SNMP_ERR_NOERROR || var->type == SNMP_NOSUCHOBJECT ||
                             var->type == SNMP_NOSUCHINSTANCE || var->type == SNMP_ENDOFMIBVIEW;
      ++(exception ? round->exceptions : round->answered);
    }
  } else {
    ++round->timeouts;
    ceiling_agent_silent(round, agent);
  }
  return 1;
}

void ceiling_loop(Round* round) {
  ceiling_pump(round);
  while (round->in_flight > 0) {
    int fds = 0, block = 1;
    fd_set readers;
    FD_ZERO(&readers);
    struct timeval timeout = {0, 0};
    snmp_select_info(&fds, &readers, &timeout, &block);
    const int ready = select(fds, &readers, nullptr, nullptr, block ? nullptr : &timeout);
    if (ready > 0) {
      snmp_read(&readers);
    } else if (ready == 0) {
      snmp_timeout();
    }
    ceiling_pump(round);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s TARGETS OIDS_PER_REQUEST IN_FLIGHT [PER_AGENT]\n", argv[0]);
    return 2;
  }
  Round round;
  round.oids_per_request = static_cast<size_t>(std::max(1, atoi(argv[2])));
  round.in_flight_max = std::max(1, atoi(argv[3]));
  if (argc > 4) round.per_agent_max = std::max(1, atoi(argv[4]));
  const char* port = getenv("SNMP_PORT") != nullptr ? getenv("SNMP_PORT") : "161";
  init_snmp("snmp_ceiling");
  if (ceiling_read_targets(argv[1], &round) != 0) {
    fprintf(stderr, "snmp_ceiling: cannot read %s\n", argv[1]);
    return 1;
  }
  if (ceiling_open_sessions(&round, port) != 0) return 1;
  ceiling_round = &round;
  long oids = 0;
  for (const Agent& agent : round.agents) oids += static_cast<long>(agent.oids.size());
  const double start = ceiling_clock();
  const double cpu_start = ceiling_cpu_seconds();
  ceiling_loop(&round);
  const double seconds = ceiling_clock() - start;
  const double cpu = ceiling_cpu_seconds() - cpu_start;
  printf(
      "ceiling oids=%ld agents=%zu oids_per_request=%zu in_flight=%d per_agent=%d "
      "seconds=%.4f cpu_s=%.2f requests=%ld answered=%ld exceptions=%ld timeouts=%ld not_sent=%ld "
      "requests_per_s=%.0f oids_per_s=%.0f\n",
      oids, round.agents.size(), round.oids_per_request, round.in_flight_max, round.per_agent_max,
      seconds, cpu, round.requests, round.answered, round.exceptions, round.timeouts,
      round.not_sent, round.requests / seconds, round.answered / seconds);
  round.agents.clear();  // sessions close before the library shuts down
  snmp_shutdown("snmp_ceiling");
  return 0;
}
