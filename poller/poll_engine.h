// Poll engine: what the scheduler calls of an engine, as one small struct of
// functions per engine; a new engine is one more entry in poll_engine.cpp.
#pragma once

#include <cstdint>

struct PollEngine {
  // Prints the engine's "Initializing ..." line (verbosity 1).
  void (*announce)();
  // Starts the engine's threads once the database connection is open.
  // Returns 0, or -1 when the engine cannot poll at all.
  int (*start)();
  // The exit line on standard error when start fails.
  const char* start_failure;
  // Polls every target of the table once and returns when the round is done;
  // called by the scheduler with the round in progress.
  void (*round)();
};

// The engine chosen by `engine` (config.Engine: kEngineThreads or kEngineAsync).
const PollEngine& poll_engine(uint16_t engine);
