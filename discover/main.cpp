// kelpdiscover: walks the interface tables of SNMP agents and writes, for each
// agent that answered completely, its block of the target list and its rows of
// the interface inventory, keeping every interface's id; then may tell the poller.
#include <mysql.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/db_session.h"
#include "common/diag.h"
#include "common/host_field.h"
#include "discover/discover_options.h"
#include "discover/discover_run.h"
#include "discover/interface_walk.h"
#include "discover/inventory_db.h"
#include "discover/poller_reload.h"
#include "discover/target_block.h"
#include "discover/target_file.h"
#include "discover/target_lines.h"

namespace {

constexpr size_t kPeerSize = 1024;

// An open database connection, closed (and the client library ended) once.
class DiscoverDb {
 public:
  DiscoverDb() = default;
  ~DiscoverDb() {
    if (open_) db_disconnect(&conn_);
  }
  DiscoverDb(const DiscoverDb&) = delete;
  DiscoverDb& operator=(const DiscoverDb&) = delete;
  int connect() {
    open_ = db_connect(config.DB_Database, &conn_) == 0;
    return open_ ? 0 : -1;
  }
  MYSQL* get() { return &conn_; }

 private:
  MYSQL conn_;
  bool open_ = false;
};

// The agents of the command line as host fields, each once. -1 on a bad one.
int discover_agents(const DiscoverOptions& opt, std::vector<AgentRun>* runs) {
  std::set<std::string> seen;
  for (const std::string& arg : opt.agents) {
    AgentRun run;
    std::string error;
    if (agent_field(arg, config.SNMP_Port, &run.agent, &error) != 0) {
      fprintf(stderr, "kelpdiscover: %s\n", error.c_str());
      return -1;
    }
    if (seen.insert(run.agent).second) runs->push_back(std::move(run));
  }
  return 0;
}

// Walks every agent; a failure is one line naming the agent. Returns the count walked.
size_t discover_walk(const DiscoverOptions& opt, std::vector<AgentRun>* runs) {
  size_t walked = 0;
  for (AgentRun& run : *runs) {
    char peer[kPeerSize];
    snmp_peer_name(run.agent.c_str(), config.SNMP_Port, peer, sizeof peer);
    diag(1, "kelpdiscover: walking %s\n", peer);
    run.walked = walk_interfaces(peer, opt.community.c_str(), config.SNMP_Ver, &run.interfaces,
                                 &run.error) == 0;
    if (!run.walked) {
      fprintf(stderr, "kelpdiscover: %s: %s; its block and rows are left as they are\n",
              run.agent.c_str(), run.error.c_str());
    } else {
      walked++;
    }
  }
  return walked;
}

// Plans every walked agent against its rows and the old file; sets *text to the new file.
int discover_plan(DiscoverDb* db, const DiscoverOptions& opt, TargetFile* file,
                  std::vector<AgentRun>* runs) {
  int32_t next_id = 0;
  if (inventory_next_id(db->get(), &next_id) != 0) return -1;
  for (AgentRun& run : *runs) {
    if (!run.walked) continue;
    std::vector<InventoryRow> rows;
    if (inventory_load(db->get(), run.agent, &rows) != 0) return -1;
    plan_agent(&run, rows, *file, opt.community, opt.filter, config.Interval, &next_id);
    set_block(file, run.agent, render_block(run.agent, run.block));
  }
  return 0;
}

// Writes the rows and (when it changed) the file in one transaction.
int discover_write(DiscoverDb* db, const DiscoverOptions& opt, const std::vector<AgentRun>& runs,
                   const std::string& text, bool file_changed, const TargetFileInfo& info) {
  if (inventory_exec(db->get(), "START TRANSACTION") != 0) return -1;
  for (const AgentRun& run : runs) {
    if (!run.walked) continue;
    for (const std::string& statement : inventory_statements(run.agent, run.plan)) {
      if (inventory_exec(db->get(), statement) != 0) {
        inventory_exec(db->get(), "ROLLBACK");
        return -1;
      }
    }
  }
  std::string error;
  if (file_changed && replace_target_file(opt.targets, text, info, &error) != 0) {
    fprintf(stderr, "kelpdiscover: %s: %s\n", opt.targets, error.c_str());
    inventory_exec(db->get(), "ROLLBACK");
    return -1;
  }
  return inventory_exec(db->get(), "COMMIT");
}

int discover_reload(const DiscoverOptions& opt) {
  std::string error;
  if (reload_poller(opt.pid_file, &error) == 0) {
    diag(1, "kelpdiscover: SIGHUP sent to the poller of %s\n", opt.pid_file);
    return 0;
  }
  fprintf(stderr, "kelpdiscover: PID file %s: %s; the poller was not told\n", opt.pid_file,
          error.c_str());
  return -1;
}

// Everything after the walks. Returns the exit status.
int discover_finish(const DiscoverOptions& opt, std::vector<AgentRun>* runs, bool all_walked) {
  DiscoverDb db;
  if (db.connect() != 0) return kExitFailed;
  if (!opt.dry_run && (inventory_lock(db.get()) != 0 ||
                       inventory_create_tables(db.get(), {kInTable, kOutTable}) != 0)) {
    return kExitFailed;
  }
  std::string old_text;
  TargetFileInfo info;
  TargetFile file;
  std::string error;
  if (read_target_file(opt.targets, &old_text, &info, &error) != 0 ||
      split_target_file(old_text, &file, &error) != 0) {
    fprintf(stderr, "kelpdiscover: %s: %s; nothing written\n", opt.targets, error.c_str());
    return kExitFailed;
  }
  if (discover_plan(&db, opt, &file, runs) != 0) return kExitFailed;
  const std::string text = join_target_file(file);
  const bool changed = text != old_text || !info.exists;
  for (const AgentRun& run : *runs) print_agent_report(stdout, run, opt.dry_run || opt.verbosity > 0);
  const int failed = all_walked ? kExitOk : kExitAgentFailed;
  if (opt.dry_run) {
    printf("%s: %s (dry run, nothing written)\n", opt.targets,
           changed ? "would change" : "would stay as it is");
    return failed;
  }
  if (discover_write(&db, opt, *runs, text, changed, info) != 0) return kExitFailed;
  printf("%s: %s\n", opt.targets, changed ? "written" : "unchanged");
  if (changed && opt.pid_file != nullptr && discover_reload(opt) != 0) return kExitReloadFailed;
  return failed;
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
  std::vector<AgentRun> runs;
  if (discover_agents(opt, &runs) != 0) return kExitUsage;
  init_snmp("KELP");
  const size_t walked = discover_walk(opt, &runs);
  if (walked == 0) return kExitAgentFailed;
  const int status = discover_finish(opt, &runs, walked == runs.size());
  fflush(stdout);
  return status;
}
