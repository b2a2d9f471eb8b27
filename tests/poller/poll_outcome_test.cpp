// Tests of the poll outcomes both engines share: each problem line as printed
// and the counter it adds, and the evaluation input built from an answered variable.
#include "poller/poll_outcome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/config.h"

namespace {

// Runs the outcome functions against captured standard output and a PollCounts, then follows an
// answered variable into a SampleInput and a SampleResult into the counters. The outcome functions
// both print and count, so the first test checks the two effects together. This OID ends in 7
// while the polled one ends in 3, which makes it the wrong answer in the case that needs one. The
// global config feeds sample_input and is put back to its defaults afterwards.
const oid kAnswered[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 7};

TEST(PollOutcome, LinesAndCounts) {
  const char* peer = "10.0.0.1:161";
  const char* oid_text = ".1.3.6.1.2.1.2.2.1.10.3";
  const struct {
    const char* name;
    std::function<void(PollCounts*)> report;
    std::string line;
    // These are the increments expected from one report, not the final counter values.
    int no_resp, snmp_errs;
  } cases[] = {
      {"no response", [&](PollCounts* c) { outcome_no_response(peer, oid_text, c); },
       "*** SNMP No response: (10.0.0.1:161@.1.3.6.1.2.1.2.2.1.10.3).\n", 1, 0},
      {"error status",
       [&](PollCounts* c) { outcome_snmp_error(peer, oid_text, SNMP_ERR_GENERR, c); },
       "*** SNMP Error: (10.0.0.1:161@.1.3.6.1.2.1.2.2.1.10.3) " +
           std::string(snmp_errstring(SNMP_ERR_GENERR)) + "\n",
       0, 1},
      {"unsuccessful", [&](PollCounts* c) { outcome_unsuccessful(peer, oid_text, 2, c); },
       "*** SNMP Error: (10.0.0.1:161@.1.3.6.1.2.1.2.2.1.10.3) Unsuccessuful (2).\n", 0, 1},
      {"no session", [&](PollCounts* c) { outcome_bad_descriptor(peer, c); },
       "*** SNMP Error: (10.0.0.1:161) Bad descriptor.\n", 0, 1},
      {"OID that does not parse", [&](PollCounts* c) { outcome_unknown_oid(peer, oid_text, c); },
       "*** SNMP Error: (10.0.0.1:161@.1.3.6.1.2.1.2.2.1.10.3) Unknown object identifier, not "
       "sent.\n",
       0, 1},
      {"answer names another OID",
       [&](PollCounts* c) {
         // The span's length is the number of sub-identifiers, not of bytes.
         outcome_other_oid(peer, oid_text, OidSpan{kAnswered, std::size(kAnswered)}, c);
       },
       "*** SNMP Error: (10.0.0.1:161@.1.3.6.1.2.1.2.2.1.10.3) Answer names "
       ".1.3.6.1.2.1.2.2.1.10.7, nothing stored.\n",
       0, 1},
      {"answer leaves it out", [&](PollCounts* c) { outcome_missing(peer, oid_text, c); },
       "*** SNMP Error: (10.0.0.1:161@.1.3.6.1.2.1.2.2.1.10.3) Not in the answer, nothing "
       "stored.\n",
       0, 1},
  };
  for (const auto& c : cases) {
    PollCounts counts;
    counts.snmp_errs = 4;  // counts add to what is there
    testing::internal::CaptureStdout();
    c.report(&counts);
    // Pushes text still buffered by stdio into the capture before it is read.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.name;
    EXPECT_EQ(counts.no_resp, c.no_resp) << c.name;
    EXPECT_EQ(counts.snmp_errs, 4 + c.snmp_errs) << c.name;
    // A problem report must leave these four counters alone; only no_resp or snmp_errs moves.
    EXPECT_EQ(counts.polls + counts.db_inserts + counts.wraps + counts.out_of_range, 0) << c.name;
  }
}

TEST(PollOutcome, SampleInputTakesTheSnapshotAndTheSettings) {
  config_defaults(&config);
  config.verbosity.store(3);
  config.zero_delta_inserts = 1;
  netsnmp_variable_list var{};
  long value = 77;
  // The type tells which member of the val union applies; a counter is read through the integer
  // pointer, so value must outlive the call.
  var.type = ASN_COUNTER;
  var.val.integer = &value;
  // In order: bits, last_value, was_new and oor, each with a different value so that a swapped
  // field shows up below.
  const TargetSnapshot snapshot{64, 1234, 1, 5000};
  const SampleInput in = sample_input(&var, "Counter32: 77", 2, "h:161", ".1.3", snapshot);
  EXPECT_EQ(in.value.type, ASN_COUNTER);
  EXPECT_EQ(in.value.integer, 77);
  EXPECT_STREQ(in.value_text, "Counter32: 77");
  EXPECT_EQ(in.index, 2);
  EXPECT_STREQ(in.peer, "h:161");
  EXPECT_STREQ(in.oid, ".1.3");
  EXPECT_EQ(in.bits, 64);
  EXPECT_EQ(in.last_value, 1234u);
  EXPECT_EQ(in.was_new, 1);
  EXPECT_EQ(in.oor, 5000);
  EXPECT_EQ(in.verbosity, 3u);
  EXPECT_EQ(in.zero_delta_inserts, 1);
  // Compared with the setting itself, since this test leaves it at its default.
  EXPECT_EQ(in.db_inserts_disabled, config.db_inserts_disabled);
  // The config is shared by the tests of this process, so the changed verbosity and
  // zero_delta_inserts must not stay behind.
  config_defaults(&config);
}

TEST(PollOutcome, SampleCountsAddUp) {
  SampleResult res;
  res.wraps = 1;
  res.out_of_range = 1;
  PollCounts counts;
  // Nonzero starting values tell adding from overwriting: polls must end at 2 plus the sample's
  // own, and no_resp must stay 3.
  counts.polls = 2;
  counts.no_resp = 3;
  add_sample_counts(res, &counts);
  const PollCounts one = sample_counts(res);
  EXPECT_EQ(counts.polls, 2 + one.polls);
  EXPECT_EQ(counts.wraps, one.wraps);
  EXPECT_EQ(counts.out_of_range, one.out_of_range);
  EXPECT_EQ(counts.snmp_errs, one.snmp_errs);
  EXPECT_EQ(counts.no_resp, 3);
}

}  // namespace
