// Sizing of the asynchronous engine's agents: the usual answer time, and the
// window and OIDs per request widened and narrowed within their bounds.
#include "poller/async_sizing.h"

#include <algorithm>

namespace {

// An answer slower than this many usual times is a try the library sent again
// or an agent that queues: both halve, as a time-out does.
constexpr uint32_t kSizingLateFactor = 4;
// The usual time moves up by this part of the difference per slower answer, so
// that a path that became slower for good is learned within some rounds while
// one late answer barely moves it.
constexpr uint32_t kSizingDrift = 32;

size_t clamp_size(size_t v, size_t bound) { return std::clamp<size_t>(v, 1, std::max<size_t>(bound, 1)); }

size_t oids_bound(const AgentSizing& s, const SizingBounds& b) {
  return s.oids_cap != 0 ? std::min(s.oids_cap, b.max_oids) : b.max_oids;
}

uint32_t next_usual(uint32_t usual, uint32_t t) {
  if (usual == 0 || t < usual) return t;
  return usual + (t - usual) / kSizingDrift;
}

}  // namespace

AgentSizing sizing_start(size_t oids, size_t window) {
  AgentSizing s;
  s.oids = std::max<size_t>(oids, 1);
  s.window = std::max<size_t>(window, 1);
  return s;
}

SizingBounds sizing_bounds(size_t oids, size_t window) {
  SizingBounds b;
  b.max_oids = std::max(oids, kSizingMaxOids);
  b.max_window = std::max(window, kSizingMaxWindow);
  return b;
}

AgentSizing next_sizing(const AgentSizing& now, const SizingInput& what, const SizingBounds& b) {
  AgentSizing s = now;
  switch (what.event) {
    case SizingEvent::kAnswer: {
      const uint32_t usual = now.usual_us == 0 ? what.answer_us : now.usual_us;
      const uint64_t quick = uint64_t{usual} + usual / 2 + kSizingSlackUs;
      const uint64_t late = uint64_t{usual} * kSizingLateFactor + kSizingSlackUs;
      // A late answer (a try the library sent again) leaves the usual time alone.
      if (what.answer_us <= late) s.usual_us = next_usual(now.usual_us, what.answer_us);
      if (what.answer_us <= quick) {
        s.window = now.window + 1;
        s.oids = now.oids + std::max<size_t>(now.oids / 8, 1);
      } else if (what.answer_us > late) {
        s.window = now.window / 2;
        s.oids = now.oids / 2;
      } else {
        s.window = now.window - now.window / 4;
        if (s.window == now.window) s.window = now.window - 1;
      }
      break;
    }
    case SizingEvent::kTimeout:
      s.window = now.window / 2;
      s.oids = now.oids / 2;
      break;
    case SizingEvent::kTooBig:
      s.oids_cap = std::max<size_t>(what.count / 2, 1);
      if (now.oids_cap != 0) s.oids_cap = std::min(s.oids_cap, now.oids_cap);
      s.oids = std::min(now.oids, s.oids_cap);
      break;
    case SizingEvent::kError:
      s.window = now.window - now.window / 4;
      s.oids = now.oids - now.oids / 4;
      break;
  }
  s.window = clamp_size(s.window, b.max_window);
  s.oids = clamp_size(s.oids, oids_bound(s, b));
  return s;
}
