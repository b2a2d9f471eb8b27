// Tests of the asynchronous engine's agents when a send fails, with the send
// failed through snmp_calls (nothing reaches the network).
#include <gtest/gtest.h>

#include <string>

#include "common/config.h"
#include "common/snmp_calls.h"
#include "poller/async_engine.h"
#include "poller/poll_stats.h"
#include "poller/poller_state.h"
#include "common/snmp_handle.h"
#include "tests/poller/test_target.h"

namespace {

int sends = 0;

int failing_send(void*, netsnmp_pdu*, netsnmp_callback, void*) {
  ++sends;
  return 0;
}

// Every send of an agent fails: each of its targets is reported once as
// unsuccessful, none waits for an answer (the round ends without a timeout)
// and no row is stored.
TEST(AsyncSend, AFailedSendEndsEveryTargetOfTheRequest) {
  snmp_library_init();
  config_defaults(&config);
  config.Async_OIDs = 1;  // one request per target
  const SnmpCalls saved = snmp_calls;
  snmp_calls.async_send = failing_send;
  const char* const oids[] = {".1.3.6.1.2.1.2.2.1.10.1", ".1.3.6.1.2.1.2.2.1.10.2",
                              ".1.3.6.1.2.1.2.2.1.10.3"};
  for (const char* oid : oids)
    ASSERT_EQ(add_target(make_target("127.0.0.1", oid), &target_hash), 1);
  const PollStats before = poll_stats_copy(&poll_stats);
  sends = 0;
  testing::internal::CaptureStdout();
  async_engine_round();
  const std::string out = testing::internal::GetCapturedStdout();
  snmp_calls = saved;
  for (const char* oid : oids) {
    const std::string line =
        std::string("*** SNMP Error: (127.0.0.1:161@") + oid + ") Unsuccessuful (1).\n";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << out;
  }
  EXPECT_EQ(poll_stats_copy(&poll_stats).snmp_errs - before.snmp_errs, 3);
  EXPECT_EQ(poll_stats_copy(&poll_stats).db_inserts, before.db_inserts);
  // Each request was tried once: a failed send neither stops the agent's
  // other requests nor is repeated within the round.
  EXPECT_EQ(sends, 3);
  for (const char* oid : oids) remove_target(*make_target("127.0.0.1", oid), &target_hash);
}

}  // namespace
