// Sample evaluation: turns one SNMP reading of a target into the value stored for
// this round, decides whether a row is inserted, and counts wraps and out-of-range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "poller/poll_stats.h"

// ASN type tags of the variables the poller reads.
constexpr uint8_t kAsnInteger = 0x02;
constexpr uint8_t kAsnCounter32 = 0x41;
constexpr uint8_t kAsnGauge32 = 0x42;
constexpr uint8_t kAsnTimeTicks = 0x43;
constexpr uint8_t kAsnOpaque = 0x44;
constexpr uint8_t kAsnCounter64 = 0x46;

// Bytes of an Opaque value that make one reading.
constexpr size_t kOpaqueReadingSize = 8;

// The first variable of a response, as the evaluation needs it.
struct SnmpValue {
  uint8_t type = 0;
  int64_t integer = 0;                   // INTEGER, Counter32, Gauge32, TimeTicks
  uint32_t high = 0;                     // Counter64
  uint32_t low = 0;                      // Counter64
  const unsigned char* bytes = nullptr;  // Opaque data
  size_t length = 0;                     // Opaque length
};

// Everything one evaluation reads; the texts serve the messages only.
struct SampleInput {
  SnmpValue value;
  const char* value_text = "";  // the library's printable value
  int index = 0;                // worker index, "Thread [%d]"
  const char* peer = "";        // "host:port"
  const char* oid = "";         // the target's oid text
  uint16_t bits = 0;            // snapshot taken at hand-off
  uint64_t last_value = 0;      // snapshot: L
  // Snapshot of target_first_reading: kFirstReadingYes, no reading recorded
  // yet; kFirstReadingSaved, none either, but last_value is the state file's
  // reading, used as L when use_saved_reading accepts it.
  int was_new = 0;
  int64_t oor = 0;  // the target's limit, compared as unsigned
  uint32_t verbosity = 0;
  int zero_delta_inserts = 0;
  int db_inserts_disabled = 0;
  // With Reset_Check, a ResetCause (reset_check.h): the agent restarted, or the
  // interface's counters broke, since L. A counter below L is then reset, not
  // wrapped: it is normalised as a first poll, with one message.
  int reset = 0;
};

// What the evaluation decided.
struct SampleResult {
  uint64_t reading = 0;     // R
  uint64_t insert_val = 0;  // v
  int insert_row = 0;       // 1: insert a row with insert_val
  int store_reading = 0;    // 1: R may become last_value (0 when nothing was readable)
  int wraps = 0;            // increments for PollStats
  int out_of_range = 0;
  int snmp_errs = 0;
};

// Evaluates one good response and writes its messages, each behind its
// verbosity gate, to `out`. A variable of a type the poller does not read, or an
// Opaque shorter than eight bytes, gives no row, store_reading 0 and one
// snmp_errs. Pure apart from the writes to `out`.
SampleResult evaluate_sample(const SampleInput& in, FILE* out);

// 1 when `saved`, a counter's reading from the state file, may be the previous
// reading of its first `reading` after a start: the counter moved forward, or
// (bits 32 only, with a saved reading that fits 32 bits) wrapped once, and the
// difference this gives is within `oor` (compared as unsigned). A 64-bit
// counter below its saved reading was reset, not wrapped. Otherwise 0: the
// first reading is normalised as without a state file. Pure.
int use_saved_reading(uint64_t reading, uint64_t saved, uint16_t bits, int64_t oor);

// The statistics of one good response once evaluated: one poll when its value
// was readable, otherwise one SNMP error and no poll; wraps and out-of-range
// as decided.
PollCounts sample_counts(const SampleResult& res);
