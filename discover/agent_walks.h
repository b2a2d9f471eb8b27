// Agent walks: the interface walks of a run's agents, several at once (each on
// a session of its own), with a progress line on a terminal: agents done of
// all, interfaces found.
//
// Threads: up to `jobs` workers (the calling thread one of them) take the next
// agent from an atomic index; a run is written only by the worker that took
// it, and read by the caller after every worker is joined. One mutex guards
// the counts and the progress line. The library's session opening and closing
// are not thread-safe: interface_walk takes them in turn under its own mutex.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "discover/discover_run.h"

// The progress line, without line end: "kelpdiscover: D of N agents walked, I interfaces found".
std::string walk_progress(size_t done, size_t total, size_t interfaces);

// Walks every run (peers[i] being the peer name of (*runs)[i]) with
// `community` and `version`, at most `jobs` at once, setting each run's
// walked, interfaces and error. With `progress` (a terminal) the progress
// line is rewritten there after each agent and ended by a newline. Returns
// the number of agents walked.
size_t walk_agents(std::vector<AgentRun>* runs, const std::vector<std::string>& peers,
                   const std::string& community, int version, unsigned jobs, FILE* progress);
