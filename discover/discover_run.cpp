// A discovery run: per agent the plan, the block and the report.
#include "discover/discover_run.h"

#include "discover/printable.h"
#include "discover/target_lines.h"

namespace {

// Turns one agent's walk into an inventory plan, a block of target lines and a list of line
// changes, and prints the result. plan_agent fills the AgentRun in that order, because the block
// needs the ids the plan gave and the changes need the block. It also advances the caller's
// next_id, so a second call with the same counter continues after the first one's new ids.
// print_agent_report only reads the AgentRun.
std::string run_name(const IfEntry& e) { return quoted_text(interface_name(e), kCommentNameLimit); }

struct RunCounts {
  size_t polled = 0;
  size_t added = 0;
  size_t updated = 0;
  size_t unpolled = 0;  // rows of interfaces gone that were polled
};

// Rows that were found again and did not change count as neither added nor updated.
RunCounts run_counts(const InventoryPlan& plan) {
  RunCounts c;
  for (const InventoryEntry& e : plan.entries) {
    if (!e.lines.empty()) c.polled++;
    if (!e.before) {
      c.added++;
    } else if (row_differs(*e.before, e.row)) {
      c.updated++;
    }
  }
  // Looks at the flags from before the run, since the rows in plan.gone already have polled set to
  // 0.
  for (int polled : plan.gone_polled) c.unpolled += polled != 0 ? 1 : 0;
  return c;
}

void run_print_inventory(FILE* out, const AgentRun& run) {
  for (const InventoryEntry& e : run.plan.entries) {
    const char* what = !e.before ? "add" : row_differs(*e.before, e.row) ? "update" : nullptr;
    // An unchanged row prints nothing.
    if (what == nullptr) continue;
    fprintf(out, "  inventory %s: id %d %s (ifIndex %u)%s\n", what, e.row.id,
            run_name(e.walked).c_str(), e.walked.if_index, e.row.polled ? ", polled" : "");
  }
  for (size_t i = 0; i < run.plan.gone.size(); ++i) {
    // gone and gone_polled run in parallel, so index i means the same row in both.
    if (run.plan.gone_polled[i] == 0) continue;
    const InventoryRow& row = run.plan.gone[i];
    fprintf(out, "  inventory gone: id %d %s, no longer polled\n", row.id,
            quoted_text(row_name(row), kCommentNameLimit).c_str());
  }
}

}  // namespace

std::vector<std::string> block_for_plan(const std::string& agent, const InventoryPlan& plan,
                                        const std::string& community) {
  std::vector<std::string> out;
  for (const InventoryEntry& e : plan.entries) {
    // No lines means not polled, so the comment line is left out too.
    if (e.lines.empty()) continue;
    out.push_back("# " + std::to_string(e.row.id) + " " + run_name(e.walked));
    for (const TargetLine& line : e.lines) {
      out.push_back(format_target_line(agent, line, community, e.row.id));
    }
  }
  return out;
}

void plan_agent(AgentRun* run, const std::vector<InventoryRow>& rows, const TargetFile& file,
                const std::string& community, const InterfaceFilter& filter, uint32_t interval,
                int64_t* next_id) {
  run->plan = plan_inventory(run->agent, run->interfaces, rows, *next_id, filter, interval);
  *next_id = run->plan.next_id;
  run->block = block_for_plan(run->agent, run->plan, community);
  // The old side comes from the target file as it was read, so this compares old against new.
  run->changes = compare_lines(block_lines(file, run->agent), run->block);
}

void print_agent_report(FILE* out, const AgentRun& run, bool details) {
  // Without a walk there is no plan, and the zero counts would read like an agent without
  // interfaces.
  if (!run.walked) return;
  const RunCounts c = run_counts(run.plan);
  fprintf(out,
          "%s: %zu interfaces, %zu polled; lines: %zu added, %zu removed, %zu renumbered; "
          "inventory: %zu added, %zu updated, %zu no longer polled\n",
          run.agent.c_str(), run.interfaces.size(), c.polled, run.changes.added.size(),
          run.changes.removed.size(), run.changes.renumbered.size(), c.added, c.updated,
          c.unpolled);
  if (!details) return;
  for (const std::string& line : run.changes.added) {
    fprintf(out, "  add: %s\n", masked_line(line).c_str());
  }
  for (const std::string& line : run.changes.removed) {
    fprintf(out, "  remove: %s\n", masked_line(line).c_str());
  }
  for (const auto& [before, after] : run.changes.renumbered) {
    fprintf(out, "  renumber: %s\n       to: %s\n", masked_line(before).c_str(),
            masked_line(after).c_str());
  }
  run_print_inventory(out, run);
}
