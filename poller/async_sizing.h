// Sizing of the asynchronous engine's agents under `Async_Sizing adaptive`: the
// pure decision of an agent's next window and OIDs per request from what its last request did.
//
// An agent starts at Async_AgentInflight requests in flight and Async_OIDs OIDs
// per request. Each answer within twice the agent's usual time (its quickest
// answer so far, drifting slowly up) plus a slack widens both: one more in
// flight, an eighth more OIDs. An answer up to four usual times holds them; a
// later one (a try the library sent again, or an agent queueing more than a
// round trip's work) halves the window, a time-out halves both, an error
// narrows both by a quarter — each of these once for the requests sent before
// it, as their answers come in together. A tooBig caps the OIDs per request at
// half the request that drew it. Neither ever leaves [1, bound]; the bounds
// are the larger of the starting point and kSizingMaxWindow / kSizingMaxOids,
// so that even an agent that answers quickly is never sent more at once.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kSizingMaxWindow = 32;  // requests in flight per agent, at most
constexpr size_t kSizingMaxOids = 128;   // OIDs per request, at most
// Answer time above the usual one that still counts as usual: what a loaded
// poller or agent adds to a quick answer without being slow.
constexpr uint32_t kSizingSlackUs = 2000;

// What the engine knows of one agent's size.
struct AgentSizing {
  size_t window = 1;      // requests in flight, at most
  size_t oids = 1;        // OIDs per request
  size_t oids_cap = 0;    // a tooBig came at above it (0: none yet)
  uint32_t usual_us = 0;  // the agent's usual answer time (0: no answer yet)
  int narrowed = 0;       // 1 once narrowed, at narrowed_us
  uint64_t narrowed_us = 0;
};

struct SizingBounds {
  size_t max_window = kSizingMaxWindow;
  size_t max_oids = kSizingMaxOids;
};

// What became of one request.
enum class SizingEvent {
  kAnswer,   // an answer without error status
  kTimeout,  // no answer after the library's retries
  kTooBig,   // error status tooBig
  kError,    // another error status, or the library could not read or send it
};

struct SizingInput {
  SizingEvent event = SizingEvent::kAnswer;
  uint64_t sent_us = 0;  // when the request was sent (monotonic clock)
  uint64_t now_us = 0;   // when it was answered or timed out
  size_t count = 0;      // OIDs of the request
};

// The agent's starting size and bounds from the settings: `oids` per request
// and `window` in flight.
AgentSizing sizing_start(size_t oids, size_t window);
SizingBounds sizing_bounds(size_t oids, size_t window);

// The agent's size after `what`.
AgentSizing next_sizing(const AgentSizing& now, const SizingInput& what, const SizingBounds& b);
