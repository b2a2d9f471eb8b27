// A discovery run: what each agent's walk gives (its inventory plan, its new
// block of target lines, the changes against the old block) and the report of
// it. Pure apart from printing; main does the walking, the database and the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "discover/interface_walk.h"
#include "discover/inventory.h"
#include "discover/line_changes.h"
#include "discover/target_block.h"

// Exit statuses.
constexpr int kExitOk = 0;            // every agent walked and written (or, with -n, would be)
constexpr int kExitAgentFailed = 1;   // at least one agent failed; the others were written
constexpr int kExitUsage = 2;         // a wrong command line; nothing done
constexpr int kExitFailed = 3;        // the target list or the database failed; nothing written
constexpr int kExitReloadFailed = 4;  // written, but the poller could not be sent SIGHUP

constexpr size_t kCommentNameLimit = 64;  // bytes of a name shown in a comment line

// One agent of the run.
struct AgentRun {
  std::string agent;  // the host field
  bool walked = false;
  std::string error;  // why the walk failed
  std::vector<IfEntry> interfaces;
  SystemGroup system;  // sysName, sysDescr, sysUpTime of a walked agent
  InventoryPlan plan;
  std::vector<std::string> block;  // the new block's lines (no markers)
  LineChanges changes;
};

// Plans `run` against its old rows and the old target file: the inventory
// plan (ids from *next_id on, advanced past the new ones), the block's lines
// and the line changes. The community goes into the lines.
void plan_agent(AgentRun* run, const std::vector<InventoryRow>& rows, const TargetFile& file,
                const std::string& community, const InterfaceFilter& filter, uint32_t interval,
                int64_t* next_id);

// The lines of an agent's block for `plan`: per polled interface a comment
// "# ID NAME" (the name quoted and escaped) and its target lines.
std::vector<std::string> block_for_plan(const std::string& agent, const InventoryPlan& plan,
                                        const std::string& community);

// Prints the agent's summary line, and with `details` every change (lines
// with the community masked, inventory rows added, updated, no longer polled).
void print_agent_report(FILE* out, const AgentRun& run, bool details);
