// Tests of the sample evaluation: readings by type tag, counters with wraps and
// first polls, gauges, the out-of-range limit, the row decision and the messages.
#include "poller/evaluate_sample.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "poller/reset_check.h"
#include "poller/target_hash.h"

namespace {

// 2^32, one more than the largest 32-bit reading. Cases place L just below it to force a wrap, as
// in k2p32 - 296 = 4294967000, and multiples of it fill the high half of a Counter64.
constexpr uint64_t k2p32 = 4294967296ULL;
constexpr uint64_t kMax64 = ~0ULL;
// As an out-of-range limit this is 2^63 - 1, so the ordinary cases never reach it. The limit is
// compared as unsigned, which makes -1 a wider limit still: 2^64 - 1.
constexpr int64_t kNoLimit = INT64_MAX;

// What one evaluation returned together with all it printed, so a case can check numbers and
// messages from the same call.
struct Captured {
  SampleResult result;
  std::string text;
};

// Runs one evaluation with its messages going to memory instead of a terminal. No state is kept
// between calls, so the cases of a table don't depend on their order.
Captured run(const SampleInput& in) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  Captured c;
  c.result = evaluate_sample(in, out);
  // The close has to come before buf and len are used: a memory stream brings both up to date only
  // on a flush or close. After it the buffer belongs to the caller, hence the free below.
  fclose(out);
  c.text.assign(buf, len);
  free(buf);
  return c;
}

// The 32-bit types carry their number in the second field. The third and fourth, the high and low
// halves of a Counter64, stay 0.
SnmpValue counter32(uint32_t v) { return SnmpValue{kAsnCounter32, v, 0, 0, nullptr, 0}; }
SnmpValue counter64(uint64_t v) {
  // Splits v the way the value arrives, high half first: k2p32 * 5 + 7 becomes 5 and 7, and the
  // evaluation has to join them again.
  return SnmpValue{kAsnCounter64, 0, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v),
                   nullptr, 0};
}
SnmpValue gauge32(uint32_t v) { return SnmpValue{kAsnGauge32, v, 0, 0, nullptr, 0}; }

// The common start of the cases: no out-of-range limit, and verbosity, reset cause and the -z and
// -d switches left at their defaults. `last` is the L of the case names. was_new is 0 for a later
// poll, 1 for a first one and kFirstReadingSaved when L comes from the state file. Index 3 is the
// number seen in "Thread [3]".
SampleInput base(SnmpValue value, uint16_t bits, uint64_t last, int was_new) {
  SampleInput in;
  in.value = value;
  in.value_text = "VAL";
  in.index = 3;
  in.peer = "10.0.0.1:161";
  in.oid = "1.3.6.1";
  in.bits = bits;
  in.last_value = last;
  in.was_new = was_new;
  in.oor = kNoLimit;
  return in;
}

// One input and the result fields it must give. insert_val and insert_row are separate because a
// value can be worked out and still give no row, as under -d, and a value of 0 can give one, as
// under -z.
struct Case {
  const char* name;
  SampleInput in;
  uint64_t reading;
  uint64_t insert_val;
  int insert_row;
  int wraps;
  int out_of_range;
};

// Takes and returns the input by value, like the other with_ helpers, so they nest inside a table
// row and leave a shared input unchanged.
SampleInput with_z(SampleInput in) {
  in.zero_delta_inserts = 1;
  return in;
}
SampleInput with_d(SampleInput in) {
  in.db_inserts_disabled = 1;
  return in;
}
// The limit is inclusive and signed only in its type: with 500 a value of 500 is kept and 501
// becomes 0, while -1 lets every 64-bit value through.
SampleInput with_oor(SampleInput in, int64_t oor) {
  in.oor = oor;
  return in;
}

// The expected values follow an order of steps. First the difference, the wrap or the gauge value
// is found, then the limit may turn it into 0, and last the row is decided. A wrap from 4294967000
// to 100 gives 100 - 4294967000 + 4294967295 = 395; with a limit of 394 it still counts as a wrap,
// is also out of range and leaves 0. A 0 gives a row only under -z, and -d suppresses the row
// whatever the value.
TEST(EvaluateSample, ValueAndRowDecisionTable) {
  const Case cases[] = {
      {"32-bit wrap", base(counter32(100), 32, k2p32 - 296, 0), 100, 395, 1, 1, 0},
      {"64-bit wrap", base(counter64(5), 64, kMax64 - 9, 0), 5, 14, 1, 1, 0},
      {"wrap, other bits", base(counter32(5), 16, 10, 0), 5, 0, 0, 1, 0},
      {"wrap, other bits, -z", with_z(base(counter32(5), 16, 10, 0)), 5, 0, 1, 1, 0},
      {"Counter64 on a 32-bit target wraps by 32", base(counter64(100), 32, k2p32 - 296, 0), 100,
       395, 1, 1, 0},
      {"counter difference", base(counter32(1500), 32, 1000, 0), 1500, 500, 1, 0, 0},
      {"Counter64 difference", base(counter64(k2p32 * 5 + 7), 64, k2p32 * 5, 0), k2p32 * 5 + 7, 7,
       1, 0, 0},
      {"first poll normalised", base(counter32(1500), 32, 0, 1), 1500, 0, 0, 0, 0},
      {"first poll, -z gives a row of 0", with_z(base(counter32(1500), 32, 0, 1)), 1500, 0, 1, 0, 0},
      {"new target never wraps on L 0", base(counter32(0), 32, 0, 1), 0, 0, 0, 0, 0},
      {"new target with a reading below L wraps", base(counter32(5), 32, 10, 1), 5,
       5 - 10 + 4294967295ULL, 1, 1, 0},
      {"counter did not move", base(counter32(42), 32, 42, 0), 42, 0, 0, 0, 0},
      {"counter did not move, -z", with_z(base(counter32(42), 32, 42, 0)), 42, 0, 1, 0, 0},
      {"steady gauge", base(gauge32(77), 0, 77, 0), 77, 0, 0, 0, 0},
      {"steady gauge, -z stores the value", with_z(base(gauge32(77), 0, 77, 0)), 77, 77, 1, 0, 0},
      {"changing gauge", base(gauge32(80), 0, 77, 0), 80, 80, 1, 0, 0},
      {"changing gauge, -z", with_z(base(gauge32(80), 0, 77, 0)), 80, 80, 1, 0, 0},
      {"new gauge stores its reading", base(gauge32(80), 0, 0, 1), 80, 80, 1, 0, 0},
      {"gauge falls to 0", base(gauge32(0), 0, 77, 0), 0, 0, 0, 0, 0},
      {"gauge falls to 0, -z", with_z(base(gauge32(0), 0, 77, 0)), 0, 0, 1, 0, 0},
      {"v equal to oor is stored", with_oor(base(counter32(1500), 32, 1000, 0), 500), 1500, 500, 1,
       0, 0},
      {"v one above oor is stored as 0", with_oor(base(counter32(1501), 32, 1000, 0), 500), 1501,
       0, 0, 0, 1},
      {"v above oor, -z gives a row of 0",
       with_z(with_oor(base(counter32(1501), 32, 1000, 0), 500)), 1501, 0, 1, 0, 1},
      {"oor 0 turns every value into 0", with_oor(base(gauge32(1), 0, 0, 0), 0), 1, 0, 0, 0, 1},
      {"negative oor compares as unsigned", with_oor(base(counter64(kMax64 - 1), 64, 0, 0), -1),
       kMax64 - 1, kMax64 - 1, 1, 0, 0},
      {"wrap then out of range", with_oor(base(counter32(100), 32, k2p32 - 296, 0), 394), 100, 0,
       0, 1, 1},
      {"-d: no row", with_d(base(counter32(1500), 32, 1000, 0)), 1500, 500, 0, 0, 0},
      {"-d with -z: no row", with_z(with_d(base(gauge32(5), 0, 5, 0))), 5, 5, 0, 0, 0},
      {"-d still counts wraps", with_d(base(counter32(100), 32, k2p32 - 296, 0)), 100, 395, 0, 1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Captured got = run(c.in);
    EXPECT_EQ(got.result.reading, c.reading);
    EXPECT_EQ(got.result.insert_val, c.insert_val);
    EXPECT_EQ(got.result.insert_row, c.insert_row);
    EXPECT_EQ(got.result.wraps, c.wraps);
    EXPECT_EQ(got.result.out_of_range, c.out_of_range);
    // Holds for every case of the table, also for those without a row: no row, a value out of
    // range or -d does not keep a good reading from becoming the next L.
    EXPECT_EQ(got.result.store_reading, 1);
    EXPECT_EQ(got.result.snmp_errs, 0);
    EXPECT_EQ(got.text, "") << "verbosity 0 prints nothing for a good reading";
  }
}

// The first reading after a start against the state file's reading
// (was_new kFirstReadingSaved): used when the counter moved forward or
// wrapped within its limits, otherwise normalised as a first poll.
TEST(EvaluateSample, FirstReadingAgainstTheSavedOne) {
  constexpr int kSaved = kFirstReadingSaved;
  // Differs from the ordinary table where the saved reading can't be used. The wrap to 395 against
  // a limit of 394 counts neither as a wrap nor as out of range here; it falls back to a first
  // poll with value 0. The same holds for 1501 against 1000 with a limit of 500.
  const Case cases[] = {
      {"moved forward", base(counter32(1500), 32, 1000, kSaved), 1500, 500, 1, 0, 0},
      {"did not move", base(counter32(1000), 32, 1000, kSaved), 1000, 0, 0, 0, 0},
      {"did not move, -z", with_z(base(counter32(1000), 32, 1000, kSaved)), 1000, 0, 1, 0, 0},
      {"32-bit wrap", base(counter32(100), 32, k2p32 - 296, kSaved), 100, 395, 1, 1, 0},
      {"64-bit counter below it: reset, normalised", base(counter64(5), 64, kMax64 - 9, kSaved), 5,
       0, 0, 0, 0},
      {"64-bit forward", base(counter64(k2p32 * 9), 64, k2p32 * 5, kSaved), k2p32 * 9, k2p32 * 4,
       1, 0, 0},
      {"beyond oor: normalised, not out of range",
       with_oor(base(counter32(1501), 32, 1000, kSaved), 500), 1501, 0, 0, 0, 0},
      {"wrap beyond oor: normalised", with_oor(base(counter32(100), 32, k2p32 - 296, kSaved), 394),
       100, 0, 0, 0, 0},
      {"other bits below it: normalised", base(counter32(5), 16, 10, kSaved), 5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Captured got = run(c.in);
    EXPECT_EQ(got.result.reading, c.reading);
    EXPECT_EQ(got.result.insert_val, c.insert_val);
    EXPECT_EQ(got.result.insert_row, c.insert_row);
    EXPECT_EQ(got.result.wraps, c.wraps);
    EXPECT_EQ(got.result.out_of_range, c.out_of_range);
    // A refused saved reading is still replaced by the new one, which gives the next poll a base
    // to count from.
    EXPECT_EQ(got.result.store_reading, 1);
  }
  // An accepted saved reading prints two lines, the notice and then the ordinary difference, 1500
  // - 1000 = 500.
  SampleInput used = base(counter32(1500), 32, 1000, kSaved);
  used.verbosity = 2;
  EXPECT_EQ(run(used).text,
            "Thread [3]: First Poll, previous reading from the state file\nThread [3]: 500\n");
  // On a 64-bit target 5 is below the saved 10, so the saved reading is refused. Only the
  // normalising line may appear, with no mention of the state file and no difference.
  SampleInput refused = base(counter64(5), 64, 10, kSaved);
  refused.verbosity = 2;
  EXPECT_EQ(run(refused).text, "Thread [3]: First Poll, Normalizing\n");
}

// Sets the cause of a known reset. By itself it changes nothing: it matters only for a counter
// whose reading is below L.
SampleInput with_reset(SampleInput in, int cause) {
  in.reset = cause;
  return in;
}

// Reset_Check: a counter below L whose agent restarted or whose counters broke
// is read again as a first poll (no row, a 0 row under -z, no wrap counted);
// one that did not go down, or went down with no reset known, is as without it.
TEST(EvaluateSample, ResetCounterIsAFirstPollNotAWrap) {
  constexpr int kSaved = kFirstReadingSaved;
  constexpr int kRestart = kResetRestart;
  // Each reset case has a reading that would otherwise wrap or be used as it is. Without a reset,
  // 500 after 4000000 gives 500 - 4000000 + 4294967295 = 4290967795; with one it gives 0 and no
  // wrap. The 64-bit case sets the limit to -1, so that a wrap taken by mistake would show as a
  // huge value and not be hidden by the limit.
  const Case cases[] = {
      {"32-bit below L, restarted", with_reset(base(counter32(500), 32, 4000000, 0), kRestart), 500,
       0, 0, 0, 0},
      {"32-bit below L, restarted, -z",
       with_z(with_reset(base(counter32(500), 32, 4000000, 0), kRestart)), 500, 0, 1, 0, 0},
      {"64-bit below L, discontinuity",
       with_oor(with_reset(base(counter64(7), 64, k2p32 * 9, 0), kResetDiscontinuity), -1), 7, 0,
       0, 0, 0},
      {"32-bit below L, no reset: a wrap as before", base(counter32(500), 32, 4000000, 0), 500,
       500 - 4000000 + 4294967295ULL, 1, 1, 0},
      {"forward with a restart: the difference", with_reset(base(counter32(1500), 32, 1000, 0), kRestart),
       1500, 500, 1, 0, 0},
      {"saved reading above it, restarted: normalised",
       with_reset(base(counter32(100), 32, k2p32 - 296, kSaved), kRestart), 100, 0, 0, 0, 0},
      {"saved reading above it, no reset: the wrap", base(counter32(100), 32, k2p32 - 296, kSaved),
       100, 395, 1, 1, 0},
      {"first poll with a restart: normalised as ever",
       with_reset(base(counter32(5), 32, 0, 1), kRestart), 5, 0, 0, 0, 0},
      {"gauge below L with a restart: a gauge", with_reset(base(gauge32(5), 0, 77, 0), kRestart), 5,
       5, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Captured got = run(c.in);
    EXPECT_EQ(got.result.reading, c.reading);
    EXPECT_EQ(got.result.insert_val, c.insert_val);
    EXPECT_EQ(got.result.insert_row, c.insert_row);
    EXPECT_EQ(got.result.wraps, c.wraps);
    EXPECT_EQ(got.result.out_of_range, c.out_of_range);
    EXPECT_EQ(got.result.store_reading, 1);
    EXPECT_EQ(got.text, "");
  }
  // The reset line appears from verbosity 1 and names both readings and the cause. It is the only
  // line at that level, so a wrap line beside it would fail the test.
  SampleInput restarted = with_reset(base(counter32(500), 32, 4000000, 0), kRestart);
  restarted.verbosity = 1;
  EXPECT_EQ(run(restarted).text,
            "*** Counter Reset (10.0.0.1:161@1.3.6.1) [poll: 500][last: 4000000] agent restarted, "
            "read again as a first poll.\n");
  // The same line for a reading compared with the state file's: the reset is reported there too,
  // with the other cause text.
  SampleInput cleared = with_reset(base(counter64(7), 64, 90, kSaved), kResetDiscontinuity);
  cleared.verbosity = 1;
  EXPECT_EQ(run(cleared).text,
            "*** Counter Reset (10.0.0.1:161@1.3.6.1) [poll: 7][last: 90] counter discontinuity, "
            "read again as a first poll.\n");
  restarted.verbosity = 0;
  EXPECT_EQ(run(restarted).text, "");
}

// Checks the rule by itself, without a whole evaluation. The distance from the saved reading must
// lie within the limit, equality included. Below the saved reading only a 32-bit target qualifies:
// 10 after 4294967000 is a distance of 305, accepted without a limit and refused with 300. A saved
// value of 2^32 + 5 can't come from a 32-bit counter, so no wrap explains it.
TEST(UseSavedReading, Table) {
  struct SavedCase {
    const char* name;
    uint64_t reading, saved;
    uint16_t bits;
    int64_t oor;
    int use;
  };
  const SavedCase cases[] = {
      {"forward", 2000, 1000, 32, kNoLimit, 1},
      {"equal", 1000, 1000, 64, kNoLimit, 1},
      {"forward by exactly oor", 1500, 1000, 32, 500, 1},
      {"forward beyond oor", 1501, 1000, 32, 500, 0},
      {"32-bit wrap", 10, 4294967000ULL, 32, kNoLimit, 1},
      {"32-bit wrap beyond oor", 10, 4294967000ULL, 32, 300, 0},
      {"32-bit target, saved beyond 32 bits", 10, k2p32 + 5, 32, kNoLimit, 0},
      {"64-bit below the saved reading", 10, 20, 64, kNoLimit, 0},
      {"other bits below the saved reading", 10, 20, 16, kNoLimit, 0},
      {"negative oor is unsigned", kMax64, 0, 64, -1, 1},
  };
  for (const SavedCase& c : cases) {
    EXPECT_EQ(use_saved_reading(c.reading, c.saved, c.bits, c.oor), c.use) << c.name;
  }
}

// For a readable value, message is only the start of the output and reading is compared. For an
// unreadable one, message is the entire output and reading is ignored.
struct ReadingCase {
  const char* name;
  SnmpValue value;
  int readable;
  uint64_t reading;
  const char* message;  // at verbosity 3
};

TEST(EvaluateSample, ReadingByTypeTag) {
  const unsigned char opaque8[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint64_t opaque_native = 0;
  // Copies the bytes in the order of the host, so the expected number is right on little-endian
  // and big-endian machines alike. Only the first 8 count, which is why the lengths 8 and 12
  // expect the same reading.
  memcpy(&opaque_native, opaque8, 8);
  // A negative INTEGER is carried over as unsigned: -2 becomes 2^64 - 2. The Counter64 with halves
  // 2 and 3 reads as 2 * 4294967296 + 3 = 8589934595. An Opaque of 7 bytes is one short of a
  // reading and is refused like an unknown tag.
  const ReadingCase cases[] = {
      {"INTEGER", SnmpValue{kAsnInteger, 12345, 0, 0, nullptr, 0}, 1, 12345,
       "Integer result: (h:161@o) T\n"},
      {"negative INTEGER", SnmpValue{kAsnInteger, -2, 0, 0, nullptr, 0}, 1, kMax64 - 1,
       "Integer result: (h:161@o) T\n"},
      {"Counter32", SnmpValue{kAsnCounter32, 4294967295LL, 0, 0, nullptr, 0}, 1, 4294967295ULL,
       "32-bit result: (h:161@o) T\n"},
      {"Gauge32", SnmpValue{kAsnGauge32, 99, 0, 0, nullptr, 0}, 1, 99,
       "32-bit gauge: (h:161@o) T\n"},
      {"TimeTicks", SnmpValue{kAsnTimeTicks, 360000, 0, 0, nullptr, 0}, 1, 360000,
       "Timeticks result: (h:161@o) T\n"},
      {"Counter64", SnmpValue{kAsnCounter64, 0, 2, 3, nullptr, 0}, 1, 2 * k2p32 + 3,
       "64-bit result: (h:161@o) T\n"},
      {"Opaque of 8 bytes", SnmpValue{kAsnOpaque, 0, 0, 0, opaque8, 8}, 1, opaque_native,
       "Opaque result: (h:161@o) T\n"},
      {"Opaque of 12 bytes reads the first 8", SnmpValue{kAsnOpaque, 0, 0, 0, opaque8, 12}, 1,
       opaque_native, "Opaque result: (h:161@o) T\n"},
      {"Opaque of 7 bytes", SnmpValue{kAsnOpaque, 0, 0, 0, opaque8, 7}, 0, 0,
       "Opaque result: (h:161@o) T\n"
       "*** SNMP Error: (h:161@o) Opaque value of 7 bytes, nothing stored.\n"},
      {"NsapAddress 0x45", SnmpValue{0x45, 0, 0, 0, nullptr, 0}, 0, 0,
       "Unknown result type: (h:161@o) T\n"
       "*** SNMP Error: (h:161@o) Unknown result type 0x45, nothing stored.\n"},
      {"noSuchObject 0x80", SnmpValue{0x80, 0, 0, 0, nullptr, 0}, 0, 0,
       "Unknown result type: (h:161@o) T\n"
       "*** SNMP Error: (h:161@o) Unknown result type 0x80, nothing stored.\n"},
      {"noSuchInstance 0x81", SnmpValue{0x81, 0, 0, 0, nullptr, 0}, 0, 0,
       "Unknown result type: (h:161@o) T\n"
       "*** SNMP Error: (h:161@o) Unknown result type 0x81, nothing stored.\n"},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    SampleInput in = base(c.value, 0, 0, 0);
    in.peer = "h:161";
    in.oid = "o";
    in.value_text = "T";
    in.verbosity = 3;
    // With -z even a value of 0 gives a row, so a missing row below can only come from the value
    // being unreadable.
    in.zero_delta_inserts = 1;
    const Captured got = run(in);
    EXPECT_EQ(got.result.store_reading, c.readable);
    EXPECT_EQ(got.result.snmp_errs, c.readable ? 0 : 1);
    if (c.readable) {
      EXPECT_EQ(got.result.reading, c.reading);
      // Compares the beginning only, since at verbosity 3 lines about the difference or the gauge
      // may follow the type line.
      EXPECT_EQ(got.text.substr(0, strlen(c.message)), c.message);
    } else {
      EXPECT_EQ(got.result.insert_row, 0) << "nothing stored, also with -z";
      EXPECT_EQ(got.text, c.message);
    }
  }
}

// Unlike wraps and out-of-range values, which need verbosity 1, this error is printed at 0. The
// type line before it needs 3 and is therefore absent. The L of 7 must not be replaced, hence
// store_reading 0.
TEST(EvaluateSample, UnreadableValueReportsAtVerbosityZero) {
  SampleInput in = base(SnmpValue{0x81, 0, 0, 0, nullptr, 0}, 32, 7, 0);
  const Captured got = run(in);
  EXPECT_EQ(got.text, "*** SNMP Error: (10.0.0.1:161@1.3.6.1) Unknown result type 0x81, nothing stored.\n");
  EXPECT_EQ(got.result.store_reading, 0);
  EXPECT_EQ(got.result.insert_row, 0);
}

SampleInput at(SampleInput in, uint32_t verbosity) {
  in.verbosity = verbosity;
  return in;
}

// The gates are of two kinds. Wrap and out-of-range lines appear from 1 up and the type line from
// 3 up, but the difference has one form at exactly 2 and another at exactly 3, and none at 4.
// Changing a gate to "at least" would add lines that these exact comparisons reject.
TEST(EvaluateSample, MessagesAndTheirGates) {
  const SampleInput diff = base(counter32(1500), 32, 1000, 0);
  const SampleInput first = base(counter32(1500), 32, 0, 1);
  const SampleInput wrap = base(counter32(100), 32, k2p32 - 296, 0);
  const SampleInput steady = base(gauge32(77), 0, 77, 0);
  const SampleInput change = base(gauge32(80), 0, 77, 0);
  const SampleInput oor = with_oor(base(counter32(1501), 32, 1000, 0), 500);
  const char* v3 = "32-bit result: (10.0.0.1:161@1.3.6.1) VAL\n";
  const char* g3 = "32-bit gauge: (10.0.0.1:161@1.3.6.1) VAL\n";
  const std::string wrap_line =
      "*** Counter Wrap (10.0.0.1:161@1.3.6.1) [poll: 100][last: 4294967000][insert: 395]\n";
  // Shows 501, the difference 1501 - 1000 as it was before the limit turned it into 0.
  const std::string oor_line =
      "*** Out of Range (10.0.0.1:161@1.3.6.1) [insert_val: 501] [oor: 500]\n";
  // The steady gauge line prints the value to insert, not the reading: 0 normally and 77 under -z.
  // In the last case the order counts as well, the difference first and the out-of-range line
  // after it.
  const struct {
    const char* name;
    SampleInput in;
    uint32_t verbosity;
    std::string text;
  } cases[] = {
      {"difference at 1", diff, 1, ""},
      {"difference at exactly 2", diff, 2, "Thread [3]: 500\n"},
      {"difference at exactly 3", diff, 3, std::string(v3) + "Thread [3]: (1500-1000) = 500\n"},
      {"difference at 4 prints neither", diff, 4, v3},
      {"first poll at 1", first, 1, ""},
      {"first poll at 2", first, 2, "Thread [3]: First Poll, Normalizing\n"},
      {"first poll at 4", first, 4, std::string(v3) + "Thread [3]: First Poll, Normalizing\n"},
      {"wrap at 0", wrap, 0, ""},
      {"wrap at 1", wrap, 1, wrap_line},
      {"wrap at 3", wrap, 3, v3 + wrap_line},
      {"steady gauge at 1", steady, 1, ""},
      {"steady gauge at 2", steady, 2, "Thread [3]: Gauge steady at 0\n"},
      {"steady gauge at 2, -z", with_z(steady), 2, "Thread [3]: Gauge steady at 77\n"},
      {"gauge change at 2", change, 2, "Thread [3]: Gauge change from 77 to 80\n"},
      {"gauge change at 3", change, 3, std::string(g3) + "Thread [3]: Gauge change from 77 to 80\n"},
      {"out of range at 0", oor, 0, ""},
      {"out of range at 1", oor, 1, oor_line},
      {"out of range at 2", oor, 2, "Thread [3]: 501\n" + oor_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(at(c.in, c.verbosity)).text, c.text);
  }
}

TEST(EvaluateSample, MessagesPrintNumbersAsSigned) {
  // The difference line prints R and L with %lld: a 64-bit reading above 2^63
  // shows as negative, as the message format has it.
  SampleInput in = at(base(counter64(kMax64), 64, kMax64 - 1, 0), 3);
  in.value_text = "x";
  // 2^64 - 1 prints as -1 and L, one less, as -2. The second minus sign in "(-1--2)" belongs to L,
  // and the difference is still 1.
  EXPECT_EQ(run(in).text, "64-bit result: (10.0.0.1:161@1.3.6.1) x\nThread [3]: (-1--2) = 1\n");
}

// One good response counts once: a poll when its value was readable, an SNMP
// error (and no poll) when it was not.
TEST(SampleCounts, OneCountPerResponse) {
  struct CountCase {
    const char* what;
    SampleResult res;
    PollCounts want;
  };
  // Differs from the plain SampleResult of the readable case only in snmp_errs, so that field
  // decides whether the response counts as a poll or as an error.
  SampleResult unreadable;
  unreadable.snmp_errs = 1;
  SampleResult wrapped;
  wrapped.store_reading = 1;
  wrapped.wraps = 1;
  SampleResult out_of_range;
  out_of_range.store_reading = 1;
  out_of_range.out_of_range = 1;
  // In the PollCounts lists the first number is polls, the third wraps, the fifth out_of_range and
  // the last snmp_errs. A wrap or an out-of-range value is counted in addition to its poll, not in
  // place of it.
  const CountCase cases[] = {
      {"readable", SampleResult{}, PollCounts{1, 0, 0, 0, 0, 0}},
      {"unknown type or short Opaque", unreadable, PollCounts{0, 0, 0, 0, 0, 1}},
      {"wrap", wrapped, PollCounts{1, 0, 1, 0, 0, 0}},
      {"out of range", out_of_range, PollCounts{1, 0, 0, 0, 1, 0}},
  };
  for (const CountCase& c : cases) {
    const PollCounts got = sample_counts(c.res);
    EXPECT_EQ(got.polls, c.want.polls) << c.what;
    EXPECT_EQ(got.snmp_errs, c.want.snmp_errs) << c.what;
    EXPECT_EQ(got.wraps, c.want.wraps) << c.what;
    EXPECT_EQ(got.out_of_range, c.want.out_of_range) << c.what;
    // Stays 0 for every sample: evaluating a value doesn't store a row, and an insert is counted
    // only once its row is known to be stored.
    EXPECT_EQ(got.db_inserts, 0) << c.what;
    EXPECT_EQ(got.no_resp, 0) << c.what;
  }
}

}  // namespace
