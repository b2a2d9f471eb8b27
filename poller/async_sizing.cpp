// Sizing of the asynchronous engine's agents: the usual answer time, and the
// window and OIDs per request widened and narrowed within their bounds.
#include "poller/async_sizing.h"

#include <algorithm>

namespace {

// An answer within this many usual times (plus the slack) is quick; one
// slower than kSizingLateFactor usual times is late: a try the library sent
// again, or an agent that queues more than a round trip's worth of work.
constexpr uint64_t kSizingQuickFactor = 2;
constexpr uint64_t kSizingLateFactor = 4;
// The usual time moves up by this part of the difference per slower answer, so
// that a path that became slower for good is learned within some rounds while
// one slow answer barely moves it.
constexpr uint32_t kSizingDrift = 32;

size_t clamp_size(size_t v, size_t bound) {
  return std::clamp<size_t>(v, 1, std::max<size_t>(bound, 1));
}

size_t oids_bound(const AgentSizing& s, const SizingBounds& b) {
  return s.oids_cap != 0 ? std::min(s.oids_cap, b.max_oids) : b.max_oids;
}

uint32_t next_usual(uint32_t usual, uint32_t t) {
  if (usual == 0 || t < usual) return t;
  return usual + (t - usual) / kSizingDrift;
}

// Narrows `s` to `window` and `oids` unless it was narrowed after `what` was
// sent: the answers to requests sent at the wider size narrow it once.
void narrow(AgentSizing* s, const SizingInput& what, size_t window, size_t oids) {
  if (s->narrowed && what.sent_us < s->narrowed_us) return;
  s->window = window;
  s->oids = oids;
  s->narrowed = 1;
  s->narrowed_us = what.now_us;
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
  const uint32_t took =
      what.now_us >= what.sent_us
          ? static_cast<uint32_t>(std::min<uint64_t>(what.now_us - what.sent_us, UINT32_MAX))
          : 0;
  switch (what.event) {
    case SizingEvent::kAnswer: {
      const uint64_t usual = now.usual_us == 0 ? took : now.usual_us;
      if (took <= usual * kSizingQuickFactor + kSizingSlackUs) {
        s.usual_us = next_usual(now.usual_us, took);
        s.window = now.window + 1;
        s.oids = now.oids + std::max<size_t>(now.oids / 8, 1);
      } else if (took <= usual * kSizingLateFactor + kSizingSlackUs) {
        s.usual_us = next_usual(now.usual_us, took);  // held where it is
      } else {
        narrow(&s, what, now.window / 2, now.oids);  // the usual time is left alone
      }
      break;
    }
    case SizingEvent::kTimeout:
      narrow(&s, what, now.window / 2, now.oids / 2);
      break;
    case SizingEvent::kTooBig:
      s.oids_cap = std::max<size_t>(what.count / 2, 1);
      if (now.oids_cap != 0) s.oids_cap = std::min(s.oids_cap, now.oids_cap);
      s.oids = std::min(now.oids, s.oids_cap);
      break;
    case SizingEvent::kError:
      narrow(&s, what, now.window - now.window / 4, now.oids - now.oids / 4);
      break;
  }
  s.window = clamp_size(s.window, b.max_window);
  s.oids = clamp_size(s.oids, oids_bound(s, b));
  return s;
}
