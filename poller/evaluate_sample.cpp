// Sample evaluation: reading by type tag, counter difference with its wrap rule,
// first-poll normalising, gauges, the out-of-range limit and the row decision.
#include "poller/evaluate_sample.h"

#include <cstring>

#include "poller/reset_check.h"
#include "poller/target_hash.h"

namespace {

// Step 1: the reading R by the type tag. Returns 1 when a reading was taken.
int evaluate_reading(const SampleInput& in, FILE* out, uint64_t* reading) {
  const SnmpValue& val = in.value;
  const char* label = nullptr;
  int readable = 1;
  switch (val.type) {
    // INTEGER is widened with its sign, so a negative value becomes a very large reading: -5 turns
    // into 18446744073709551611. The three 32-bit kinds below are cut to their low 32 bits
    // instead.
    case kAsnInteger:
      label = "Integer result";
      *reading = static_cast<uint64_t>(val.integer);
      break;
    case kAsnCounter32:
      label = "32-bit result";
      *reading = static_cast<uint32_t>(val.integer);
      break;
    case kAsnGauge32:
      label = "32-bit gauge";
      *reading = static_cast<uint32_t>(val.integer);
      break;
    case kAsnTimeTicks:
      label = "Timeticks result";
      *reading = static_cast<uint32_t>(val.integer);
      break;
    case kAsnOpaque:
      label = "Opaque result";
      // The first eight bytes are copied as they lie in memory, and bytes past them are ignored. A
      // shorter value leaves *reading untouched, and the return of 0 makes evaluate_sample stop
      // before it is used.
      if (val.bytes != nullptr && val.length >= kOpaqueReadingSize) {
        memcpy(reading, val.bytes, kOpaqueReadingSize);
      } else {
        readable = 0;
      }
      break;
    case kAsnCounter64:
      label = "64-bit result";
      *reading = (static_cast<uint64_t>(val.high) << 32) + val.low;
      break;
    default:
      label = "Unknown result type";
      readable = 0;
      break;
  }
  if (in.verbosity >= 3) fprintf(out, "%s: (%s@%s) %s\n", label, in.peer, in.oid, in.value_text);
  if (readable) return 1;
  // Unlike the line above, these errors have no verbosity gate, so a target that stores nothing is
  // reported even at verbosity 0.
  if (val.type == kAsnOpaque) {
    fprintf(out, "*** SNMP Error: (%s@%s) Opaque value of %zu bytes, nothing stored.\n", in.peer,
            in.oid, val.bytes != nullptr ? val.length : size_t{0});
  } else {
    fprintf(out, "*** SNMP Error: (%s@%s) Unknown result type 0x%02x, nothing stored.\n", in.peer,
            in.oid, static_cast<unsigned>(val.type));
  }
  return 0;
}

// A counter below L whose agent restarted or whose counters broke since L is
// read again as a first poll (Reset_Check). Returns 1 when it is.
int evaluate_reset(const SampleInput& in, uint64_t r, FILE* out) {
  // A reading at or above L takes the plain difference even when a reset cause is known, because
  // only a drop can be mistaken for a wrap.
  if (in.reset == kResetNone || r >= in.last_value) return 0;
  if (in.verbosity >= 1) {
    fprintf(out, kCounterResetFormat, in.peer, in.oid, static_cast<unsigned long long>(r),
            static_cast<unsigned long long>(in.last_value), reset_cause_text(in.reset));
  }
  return 1;
}

// Step 2 for counters: the difference to L with the wrap rule.
uint64_t evaluate_counter(const SampleInput& in, uint64_t r, FILE* out, SampleResult* res) {
  const uint64_t l = in.last_value;
  const int saved = in.was_new == kFirstReadingSaved;
  // This test has to come before the wrap branch: a restart that takes a 32-bit counter from 5000
  // to 20 would otherwise be counted as a wrap with a difference of 4294962315. A target with no
  // reading at all skips it, since its L is no earlier reading.
  if ((saved || !in.was_new) && evaluate_reset(in, r, out)) return 0;
  if (saved && !use_saved_reading(r, l, in.bits, in.oor)) {
    if (in.verbosity >= 2) fprintf(out, "Thread [%d]: First Poll, Normalizing\n", in.index);
    return 0;
  }
  if (saved && in.verbosity >= 2) {
    fprintf(out, "Thread [%d]: First Poll, previous reading from the state file\n", in.index);
  }
  if (r < l) {
    uint64_t v = 0;
    // Both widths add their largest value, as subtracting 1 modulo 2^64 equals adding 2^64 - 1. A
    // 32-bit reading of 5 after 4294967290 gives 10. Any other width leaves v at 0 and is still
    // counted as a wrap.
    if (in.bits == 64) {
      v = r - l - 1;
    } else if (in.bits == 32) {
      v = r - l + 4294967295ULL;
    }
    res->wraps = 1;
    if (in.verbosity >= 1) {
      fprintf(out, "*** Counter Wrap (%s@%s) [poll: %llu][last: %llu][insert: %llu]\n", in.peer,
              in.oid, static_cast<unsigned long long>(r), static_cast<unsigned long long>(l),
              static_cast<unsigned long long>(v));
    }
    return v;
  }
  // The 0 returned here is no measured difference. The caller still sets store_reading, so this
  // reading can serve as L for the next poll.
  if (in.was_new && !saved) {
    if (in.verbosity >= 2) fprintf(out, "Thread [%d]: First Poll, Normalizing\n", in.index);
    return 0;
  }
  const uint64_t v = r - l;
  if (in.verbosity == 3) {
    fprintf(out, "Thread [%d]: (%lld-%lld) = %llu\n", in.index, static_cast<long long>(r),
            static_cast<long long>(l), static_cast<unsigned long long>(v));
  } else if (in.verbosity == 2) {
    fprintf(out, "Thread [%d]: %llu\n", in.index, static_cast<unsigned long long>(v));
  }
  return v;
}

// Step 2 for gauges: the reading itself, or the steady-gauge rule.
uint64_t evaluate_gauge(const SampleInput& in, uint64_t r, FILE* out) {
  const uint64_t l = in.last_value;
  // A gauge that reads 40 twice gives 40 with zero_delta_inserts. Without it the result is 0,
  // which evaluate_sample turns into no row.
  if (r == l) {
    const uint64_t v = in.zero_delta_inserts ? l : 0;
    if (in.verbosity >= 2) {
      fprintf(out, "Thread [%d]: Gauge steady at %lld\n", in.index, static_cast<long long>(v));
    }
    return v;
  }
  if (in.verbosity >= 2) {
    fprintf(out, "Thread [%d]: Gauge change from %lld to %lld\n", in.index,
            static_cast<long long>(l), static_cast<long long>(r));
  }
  return r;
}

}  // namespace

SampleResult evaluate_sample(const SampleInput& in, FILE* out) {
  SampleResult res;
  if (!evaluate_reading(in, out, &res.reading)) {
    res.snmp_errs = 1;
    return res;
  }
  // Set before the limit is checked, so an out-of-range difference still moves L on. With L 100, a
  // reading of 1000000 and a limit of 1000, the 999900 is discarded, and once the reading is
  // recorded the next poll subtracts from 1000000.
  res.store_reading = 1;
  uint64_t v = in.bits != 0 ? evaluate_counter(in, res.reading, out, &res)
                            : evaluate_gauge(in, res.reading, out);
  // A negative limit becomes a huge unsigned one, so -1 lets every value through. A value equal to
  // the limit is still in range.
  const uint64_t limit = static_cast<uint64_t>(in.oor);
  if (v > limit) {
    if (in.verbosity >= 1) {
      fprintf(out, "*** Out of Range (%s@%s) [insert_val: %llu] [oor: %lld]\n", in.peer, in.oid,
              static_cast<unsigned long long>(v), static_cast<long long>(in.oor));
    }
    res.out_of_range = 1;
    v = 0;
  }
  res.insert_val = v;
  // An out-of-range value has become 0 by now, so it gives a row of 0 with zero_delta_inserts and
  // no row without it.
  res.insert_row = !in.db_inserts_disabled && (v != 0 || in.zero_delta_inserts);
  return res;
}

int use_saved_reading(uint64_t reading, uint64_t saved, uint16_t bits, int64_t oor) {
  uint64_t v = 0;
  // The difference must be computed exactly as evaluate_counter does, or a saved reading would be
  // accepted on one value and another one stored. For 32 bits, 5 after a saved 4294967290 gives
  // 10, which passes a limit of 1000.
  if (reading >= saved) {
    v = reading - saved;
  } else if (bits == 32 && saved <= UINT32_MAX) {
    v = reading - saved + 4294967295ULL;  // the wrap rule of evaluate_counter
  } else {
    return 0;
  }
  return v <= static_cast<uint64_t>(oor) ? 1 : 0;
}

PollCounts sample_counts(const SampleResult& res) {
  PollCounts counts;
  // A wrap or an out-of-range value still counts as a poll; only an unreadable one does not.
  counts.polls = res.snmp_errs ? 0 : 1;
  counts.wraps = res.wraps;
  counts.out_of_range = res.out_of_range;
  counts.snmp_errs = res.snmp_errs;
  return counts;
}
