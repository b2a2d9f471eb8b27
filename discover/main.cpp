// kelpdiscover: walks the interface tables of SNMP agents and writes, for each
// agent that answered completely, its block of the target list and its rows of
// the interface inventory, keeping every interface's id; then may tell the poller.
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "common/host_field.h"
#include "common/snmp_handle.h"
#include "common/target_list_limit.h"
#include "discover/agent_walks.h"
#include "discover/discover_options.h"
#include "discover/discover_run.h"
#include "discover/interface_walk.h"
#include "discover/inventory_db.h"
#include "discover/poller_reload.h"
#include "discover/target_block.h"
#include "discover/target_file.h"
#include "discover/target_lines.h"
#include "discover/unit_reload.h"

namespace {

constexpr int kListAttempts = 3;  // reads of a list that changes while it is planned

// The agents of the command line as host fields, each once. -1 on a bad one.
int discover_agents(const DiscoverOptions& opt, std::vector<AgentRun>* runs) {
  std::set<std::string> seen;  // in lower case: one agent, whatever the letter case
  for (const std::string& arg : opt.agents) {
    AgentRun run;
    std::string error;
    if (agent_field(arg, config.SNMP_Port, &run.agent, &error) != 0) {
      fprintf(stderr, "kelpdiscover: %s\n", error.c_str());
      return -1;
    }
    if (seen.insert(agent_key(run.agent)).second) runs->push_back(std::move(run));
  }
  return 0;
}

// The hint after "no answer": what to check, with where each setting came from
// (the community itself is a secret and never shown).
std::string discover_no_answer_hint(const DiscoverOptions& opt, const std::string& peer) {
  const size_t colon = peer.rfind(':');
  const std::string host = peer.substr(0, colon);
  const std::string port = peer.substr(colon + 1);
  const int timeout = netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT);
  const int retries = netsnmp_ds_get_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES);
  const std::string conf = opt.config_path != nullptr ? opt.config_path : "kelp.conf";
  const int tries = 1 + (retries >= 0 ? retries : 5);
  return "check that an agent answers at " + host + " on UDP port " + port + " with SNMP" +
         (config.SNMP_Ver == 2 ? "v2c" : "v1") + " (SNMP_Ver of " + conf + ") and " +
         (opt.community_given ? std::string("the community given with -C")
                              : "the community \"public\" (the default: no -C given)") +
         "; waited " + std::to_string(timeout > 0 ? timeout : 1) + " s x " + std::to_string(tries) +
         (tries == 1 ? " try" : " tries") + " (-T, -r, snmp.conf)";
}

// Walks every agent; a failure is one line naming the agent. Returns the count walked.
size_t discover_walk(const DiscoverOptions& opt, std::vector<AgentRun>* runs) {
  std::vector<std::string> peers;
  for (const AgentRun& run : *runs) {
    peers.push_back(snmp_peer_name(run.agent.c_str(), config.SNMP_Port));
  }
  FILE* progress = opt.verbosity == 0 && isatty(STDERR_FILENO) ? stderr : nullptr;
  const size_t walked =
      walk_agents(runs, peers, opt.community, config.SNMP_Ver, opt.jobs, progress);
  for (size_t i = 0; i < runs->size(); ++i) {
    const AgentRun& run = (*runs)[i];
    if (run.walked) continue;
    fprintf(stderr, "kelpdiscover: %s: %s; its block and rows are left as they are\n",
            run.agent.c_str(), run.error.c_str());
    if (run.error == "no answer") {
      fprintf(stderr, "kelpdiscover: %s: %s\n", run.agent.c_str(),
              discover_no_answer_hint(opt, peers[i]).c_str());
    }
  }
  return walked;
}

// Plans every walked agent against its rows and the file read: new ids above
// every id in use in the inventory and in any line of the list. -1 (with a
// message) when the database fails or the new ids would pass kMaxInterfaceId.
int discover_plan(DbSession* db, const DiscoverOptions& opt, const std::string& old_text,
                  TargetFile* file, std::vector<AgentRun>* runs) {
  int64_t first_id = 0;
  if (inventory_next_id(db->get(), &first_id) != 0) return -1;
  first_id = std::max(first_id, highest_listed_id(old_text) + 1);
  int64_t next_id = first_id;
  for (AgentRun& run : *runs) {
    if (!run.walked) continue;
    run.agent = block_agent(*file, run.agent);  // the file's spelling of the name stays
    std::vector<InventoryRow> rows;
    if (inventory_load(db->get(), run.agent, &rows) != 0) return -1;
    plan_agent(&run, rows, *file, opt.community, opt.filter, config.Interval, &next_id);
    set_block(file, run.agent, render_block(run.agent, run.block, file->eol));
  }
  if (next_id - 1 > kMaxInterfaceId) {
    fprintf(stderr,
            "kelpdiscover: no interface ids left: %lld new interfaces need ids from %lld on "
            "(above every id in use) and ids end at %lld; nothing written\n",
            static_cast<long long>(next_id - first_id), static_cast<long long>(first_id),
            static_cast<long long>(kMaxInterfaceId));
    return -1;
  }
  return 0;
}

// Writes the rows and (when it changed) the file in one transaction. Returns
// 0; 1 when the file changed since it was read (nothing written); -1.
int discover_write(DbSession* db, const DiscoverOptions& opt, const std::vector<AgentRun>& runs,
                   const std::string& text, bool file_changed, const TargetFileInfo& info) {
  // A database made before the agent table keeps no system group.
  const int agents_kept = agent_table_exists(db->get());
  if (agents_kept < 0) return -1;
  // An inventory made before the ifAdminStatus column is written as before.
  const int admin_column = admin_column_exists(db->get());
  if (admin_column < 0) return -1;
  if (inventory_exec(db->get(), "START TRANSACTION") != 0) return -1;
  for (const AgentRun& run : runs) {
    if (!run.walked) continue;
    std::vector<std::string> statements =
        inventory_statements(run.agent, run.plan, admin_column == 1);
    if (agents_kept == 1) statements.push_back(agent_statement(run.agent, run.system));
    for (const std::string& statement : statements) {
      if (inventory_exec(db->get(), statement) != 0) {
        inventory_exec(db->get(), "ROLLBACK");
        return -1;
      }
    }
  }
  std::string error;
  const int replaced = file_changed ? replace_target_file(opt.targets, text, info, &error) : 0;
  if (replaced != 0) {
    if (replaced < 0) fprintf(stderr, "kelpdiscover: %s: %s\n", opt.targets, error.c_str());
    inventory_exec(db->get(), "ROLLBACK");
    return replaced;
  }
  return inventory_exec(db->get(), "COMMIT");
}

int discover_reload(const DiscoverOptions& opt) {
  std::string error;
  if (opt.unit != nullptr) {
    if (reload_unit(opt.unit, &error) == 0) {
      diag(1, "kelpdiscover: %s reloaded\n", opt.unit);
      return 0;
    }
    fprintf(stderr, "kelpdiscover: unit %s: %s; the poller was not told\n", opt.unit,
            error.c_str());
    return -1;
  }
  if (reload_poller(opt.pid_file, &error) == 0) {
    diag(1, "kelpdiscover: SIGHUP sent to the poller of %s\n", opt.pid_file);
    return 0;
  }
  fprintf(stderr, "kelpdiscover: PID file %s: %s; the poller was not told\n", opt.pid_file,
          error.c_str());
  return -1;
}

void discover_print_reports(const DiscoverOptions& opt, const std::vector<AgentRun>& runs) {
  for (const AgentRun& run : runs)
    print_agent_report(stdout, run, opt.dry_run || opt.verbosity > 0);
}

// Reads the list, plans and writes; again from the reading when the list
// changed meanwhile (a hand edit), at most kListAttempts times. Returns the
// exit status.
int discover_apply(DbSession* db, const DiscoverOptions& opt, std::vector<AgentRun>* runs,
                   bool all_walked) {
  const int failed = all_walked ? kExitOk : kExitAgentFailed;
  for (int attempt = 1; attempt <= kListAttempts; ++attempt) {
    std::string old_text;
    TargetFileInfo info;
    TargetFile file;
    std::string error;
    if (read_target_file(opt.targets, &old_text, &info, &error) != 0 ||
        split_target_file(old_text, &file, &error) != 0) {
      fprintf(stderr, "kelpdiscover: %s: %s; nothing written\n", opt.targets, error.c_str());
      return kExitFailed;
    }
    if (discover_plan(db, opt, old_text, &file, runs) != 0) return kExitFailed;
    const std::string text = join_target_file(file);
    const bool changed = text != old_text || !info.exists;
    if (changed && text.size() > kTargetListLimit) {
      fprintf(stderr,
              "kelpdiscover: %s: the new list would be %zu bytes, more than kelppoll reads "
              "(%zu); nothing written\n",
              opt.targets, text.size(), kTargetListLimit);
      return kExitFailed;
    }
    if (opt.dry_run) {
      discover_print_reports(opt, *runs);
      printf("%s: %s (dry run, nothing written)\n", opt.targets,
             changed ? "would change" : "would stay as it is");
      return failed;
    }
    const int written = discover_write(db, opt, *runs, text, changed, info);
    if (written < 0) return kExitFailed;
    if (written > 0) {
      diag(1, "kelpdiscover: %s changed while kelpdiscover ran; reading it again\n", opt.targets);
      continue;
    }
    discover_print_reports(opt, *runs);
    printf("%s: %s\n", opt.targets, changed ? "written" : "unchanged");
    const bool tell = opt.pid_file != nullptr || opt.unit != nullptr;
    if (changed && tell && discover_reload(opt) != 0) return kExitReloadFailed;
    return failed;
  }
  fprintf(stderr, "kelpdiscover: %s: changed while kelpdiscover ran, %d times; nothing written\n",
          opt.targets, kListAttempts);
  return kExitFailed;
}

// Everything after the walks. Returns the exit status.
int discover_finish(const DiscoverOptions& opt, std::vector<AgentRun>* runs, bool all_walked) {
  DbSession db;
  if (db.open(config.DB_Database) != 0) return kExitFailed;
  if (!opt.dry_run && (inventory_lock(db.get()) != 0 ||
                       inventory_create_tables(db.get(), {kInTable, kOutTable}) != 0)) {
    return kExitFailed;
  }
  return discover_apply(&db, opt, runs, all_walked);
}

}  // namespace

int main(int argc, char** argv) {
  config_defaults(&config);
  DiscoverOptions opt;
  std::string error;
  const int got = read_discover_options(argc, argv, &opt, &error);
  if (got != 0) {
    if (got < 0) fprintf(stderr, "kelpdiscover: %s\n", error.c_str());
    print_discover_usage(got < 0 ? stderr : stdout);
    return got < 0 ? kExitUsage : kExitOk;
  }
  config.verbosity.store(opt.verbosity, std::memory_order_relaxed);
  if (config_load_existing(opt.config_path, &config, stderr, "kelpdiscover",
                           "name one with -c conf", nullptr) < 0)
    return -1;  // 255, as for a file that cannot be read
  if (opt.profiles != nullptr && config_read_profiles(&config, opt.profiles, "-P") != 0) return -1;
  if (!snmp_community_usable(opt.community.c_str(), !config.SNMP_Profiles.empty(),
                             config.snmp_profiles)) {
    fprintf(stderr, "kelpdiscover: no SNMPv3 profile %s in %s\n",
            snmp_profile_ref(opt.community.c_str()).c_str(), config.SNMP_Profiles.c_str());
    return kExitUsage;
  }
  std::vector<AgentRun> runs;
  if (discover_agents(opt, &runs) != 0) return kExitUsage;
  snmp_library_init();
  // Over snmp.conf: sessions opened from now on take these.
  if (opt.timeout_seconds > 0) {
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, opt.timeout_seconds);
  }
  if (opt.retries >= 0)
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, opt.retries);
  const size_t walked = discover_walk(opt, &runs);
  if (walked == 0) return kExitAgentFailed;
  const int status = discover_finish(opt, &runs, walked == runs.size());
  fflush(stdout);
  return status;
}
