// Agent walks: a few threads taking the agents in turn, the progress line.
#include "discover/agent_walks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "common/diag.h"

// Walks a list of agents on several threads and counts the results. Workers claim indexes from one
// shared atomic counter, so no agent is walked twice. After each walk the worker updates the
// shared counts and redraws the progress line under one mutex.
std::string walk_progress(size_t done, size_t total, size_t interfaces) {
  return "kelpdiscover: " + std::to_string(done) + " of " + std::to_string(total) +
         " agents walked, " + std::to_string(interfaces) + " interfaces found";
}

size_t walk_agents(std::vector<AgentRun>* runs, const std::vector<std::string>& peers,
                   const std::string& community, int version, unsigned jobs, FILE* progress) {
  std::atomic<size_t> next{0};
  std::mutex mutex;  // guards the counts and the progress line
  size_t done = 0;
  size_t walked = 0;
  size_t interfaces = 0;
  auto worker = [&] {
    for (size_t i = next++; i < runs->size(); i = next++) {
      AgentRun& run = (*runs)[i];
      diag(1, "kelpdiscover: walking %s\n", peers[i].c_str());
      // The walk runs before the mutex is taken, so a slow agent holds up only its own worker.
      run.walked = walk_interfaces(peers[i].c_str(), community.c_str(), version, &run.interfaces,
                                   &run.error, &run.system) == 0;
      std::lock_guard<std::mutex> lock(mutex);
      done++;
      walked += run.walked ? 1 : 0;
      interfaces += run.interfaces.size();
      if (progress != nullptr) {
        fprintf(progress, "\r%s", walk_progress(done, runs->size(), interfaces).c_str());
        fflush(progress);
      }
    }
  };
  // Jobs of 0 counts as 1, and 16 jobs for 3 agents give 3 workers: two new threads and the
  // caller.
  const size_t count = std::min<size_t>(std::max(jobs, 1u), runs->size());
  std::vector<std::thread> threads;
  for (size_t t = 1; t < count; ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  if (progress != nullptr && !runs->empty()) fputc('\n', progress);
  return walked;
}
