// Test fixture of the tests that run kelppoll against the private services: a
// folder of the test's own, its SNMP client home, its target list and tables.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/integration/harness.h"

// SetUp reads the services, makes dir_ and in it an SNMP home (snmp_client_home:
// 1 s timeout, no retries) whose environment env_ is (snmp_client_env).
class PollerFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_services(), 0);
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(snmp_client_home(dir_.file("home")), 0);
    env_ = snmp_client_env(dir_.file("home"));
  }
  // Writes the target list dir_/targets whole (replace_file: a poller told to
  // reload it reads the old list or the new one); returns its path.
  std::string write_targets(const std::string& text) {
    const std::string path = dir_.file("targets");
    EXPECT_EQ(replace_file(path, text), 0);
    return path;
  }
  // A poller's table `table`, new and empty (fresh_table).
  static void make_table(const std::string& table) { ASSERT_EQ(fresh_table(table), 0); }

  TempDir dir_;
  std::map<std::string, std::string> env_;
};
