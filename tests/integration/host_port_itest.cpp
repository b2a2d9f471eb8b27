// Tests of a target line's host field that carries its own port, through the
// real kelppoll and the private snmpd on its non-default port: such a line is
// polled on that port whatever SNMP_Port says; a host field without a port
// still goes to SNMP_Port, as the poller has always done.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// Both poll engines: the default one and "Engine async".
TEST(HostPort, PolledOnItsOwnPortOthersOnSnmpPort) {
  ASSERT_EQ(load_services(), 0);
  for (const char* engine : {"", "Engine async\n"}) {
    SCOPED_TRACE(engine);
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(snmp_client_home(dir.file("home")), 0);
    ASSERT_EQ(run_sql("DROP TABLE IF EXISTS `hp_rows`"), 0);
    ASSERT_EQ(run_sql("CREATE TABLE `hp_rows` LIKE `traffic`"), 0);
    // SNMP_Port 9 (discard): no agent there.
    const std::string conf = dir.file("kelp.conf");
    ASSERT_EQ(write_file(conf, std::string("Interval 1\nDB_User snmp\nDB_Pass snmp\nSNMP_Port 9\n") +
                                   engine),
              0);
    const std::string own = "127.0.0.1:" + std::to_string(snmp_port());
    const std::string targets = dir.file("targets");
    ASSERT_EQ(write_file(targets, own + " " + kOidGauge32 + " 0 public hp_rows 1\n" +
                                      "127.0.0.1 " + kOidGauge32 + " 0 public hp_rows 2\n"),
              0);
    BackgroundRun poller(dir.path(), snmp_client_env(dir.file("home")));
    ASSERT_TRUE(poller.start(bin_dir() + "/kelppoll", {"-v", "-c", conf, "-t", targets}));
    ASSERT_TRUE(poller.wait_for("Poll round 1 complete.")) << poller.out() << poller.err();
    EXPECT_EQ(poller.stop(), 1);

    const std::string out = poller.out();
    EXPECT_NE(out.find("*** SNMP No response: (127.0.0.1:9@" + std::string(kOidGauge32) + ")."),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Bad descriptor"), std::string::npos) << out;
    EXPECT_EQ(out.find("(" + own + "@"), std::string::npos) << out;  // no error for it
    EXPECT_EQ(query_rows("SELECT id, counter FROM hp_rows"),
              (std::vector<std::vector<std::string>>{{"1", "50"}}));
  }
}

}  // namespace
