// Tests of the target share: the identity hash is stable, and the shares of
// one list are disjoint and cover it.
#include "poller/target_share.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/poller/test_target.h"

namespace {

// A list of the size of a small site: 40 hosts, 25 interfaces, two tables.
std::vector<std::unique_ptr<Target>> site_list() {
  std::vector<std::unique_ptr<Target>> list;
  for (int h = 0; h < 40; h++) {
    for (int i = 1; i <= 25; i++) {
      for (const char* table : {"ifInOctets", "ifOutOctets"}) {
        list.push_back(make_target("10.0." + std::to_string(h) + ".1",
                                   ".1.3.6.1.2.1.31.1.1.1.6." + std::to_string(i), table,
                                   h * 100 + i));
      }
    }
  }
  return list;
}

// One agent whose oids end in the interface id, as a list made by discovery
// is: the id's digits appear twice, which a hash without a final mix cancels.
std::vector<std::unique_ptr<Target>> one_agent_list() {
  std::vector<std::unique_ptr<Target>> list;
  for (int id = 1; id <= 2000; id++) {
    list.push_back(make_target("127.0.0.1", ".1.3.6.1.4.1.99999.10." + std::to_string(id) + ".0",
                               "traffic", id));
  }
  return list;
}

// Values computed apart from this code (FNV-1a 64 over the documented bytes,
// then fmix64):
// pollers of different versions and machines must agree on them for ever.
TEST(ShareHash, ReferenceValues) {
  struct Row {
    const char* host;
    const char* oid;
    const char* table;
    int id;
    uint64_t hash;
  };
  const Row rows[] = {
      {"", "", "", 0, 0x0be161ce05bd13daULL},
      {"192.0.2.1", ".1.3.6.1.2.1.31.1.1.1.6.3", "ifInOctets", 101, 0xcb512453e8634e84ULL},
      {"Core-Router.example.NET", ".1.3.6.1.2.1.2.2.1.10.7", "traffic", -5,
       0x080244c2f6b39091ULL},
      {"127.0.0.1", ".1.3.6.1.4.1.99999.2.0", "traffic", 2147483647, 0x283b8b830d1e6923ULL},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(share_hash(r.host, r.oid, r.table, r.id), r.hash)
        << r.host << " " << r.oid << " " << r.table << " " << r.id;
  }
}

TEST(ShareHash, IdentityFieldsOnly) {
  const auto base = make_target("router1", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 7);
  const uint64_t h = share_hash(base->host, base->oid, base->table, base->interface_id);
  // Host names are case-insensitive; community, bits and limit are not hashed.
  const auto upper = make_target("ROUTER1", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 7, "secret");
  upper->bits = 64;
  upper->oor = 5;
  EXPECT_EQ(share_hash(upper->host, upper->oid, upper->table, upper->interface_id), h);
  // Every identity field counts, and the separators keep fields apart.
  struct Row {
    const char* host;
    const char* oid;
    const char* table;
    int id;
  };
  const Row others[] = {{"router2", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 7},
                        {"router1", ".1.3.6.1.2.1.2.2.1.10.2", "traffic", 7},
                        {"router1", ".1.3.6.1.2.1.2.2.1.10.1", "Traffic", 7},
                        {"router1", ".1.3.6.1.2.1.2.2.1.10.1", "traffic", 8},
                        {"router1.", "1.3.6.1.2.1.2.2.1.10.1", "traffic", 7}};
  for (const Row& r : others) {
    EXPECT_NE(share_hash(r.host, r.oid, r.table, r.id), h) << r.host << " " << r.oid;
  }
}

TEST(TargetShare, SharesAreDisjointAndCoverTheList) {
  const std::vector<std::unique_ptr<Target>> lists[] = {site_list(), one_agent_list()};
  for (const auto& list : lists) {
    for (uint32_t count : {1u, 2u, 3u, 7u, 1000u}) {
      std::vector<int> per_share(count + 1, 0);
      for (const auto& t : list) {
        int holders = 0;
        for (uint32_t k = 1; k <= count; k++) {
          if (in_share(*t, TargetShare{k, count})) {
            holders++;
            per_share[k]++;
          }
        }
        ASSERT_EQ(holders, 1) << t->host << " " << t->oid << " " << t->table << " of " << count;
      }
      // No share is left nearly empty or takes nearly all (2000 targets).
      if (count > 7) continue;
      const int fair = static_cast<int>(list.size() / count);
      for (uint32_t k = 1; k <= count; k++) {
        EXPECT_GT(per_share[k], fair * 8 / 10) << list[0]->host << " " << k << "/" << count;
        EXPECT_LT(per_share[k], fair * 12 / 10) << list[0]->host << " " << k << "/" << count;
      }
    }
  }
}

TEST(TargetShare, NoShareMeansEveryTarget) {
  for (const auto& t : site_list()) EXPECT_EQ(in_share(*t, TargetShare{}), 1) << t->host;
}

}  // namespace
