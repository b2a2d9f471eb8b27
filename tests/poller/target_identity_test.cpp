// Tests of the target identity: one rule for the target hash, the share hash
// and the lost-answer table, the host's case included.
#include "poller/target_identity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "poller/lost_answer.h"
#include "poller/target_share.h"
#include "tests/poller/test_target.h"

namespace {

struct Pair {
  const char* what;
  std::unique_ptr<Target> a;
  std::unique_ptr<Target> b;
  bool same;
};

std::vector<Pair> pairs() {
  const char* oid = ".1.3.6.1.2.1.31.1.1.1.6.3";
  std::vector<Pair> rows;
  rows.push_back({"equal", make_target("router1", oid, "traffic", 7, "public"),
                  make_target("router1", oid, "traffic", 7, "public"), true});
  rows.push_back({"host case", make_target("Router1.Example.NET", oid, "traffic", 7),
                  make_target("router1.example.net", oid, "traffic", 7), false});
  rows.push_back({"IPv6 hex case", make_target("[2001:DB8::A]", oid, "traffic", 7),
                  make_target("[2001:db8::a]", oid, "traffic", 7), false});
  rows.push_back({"host", make_target("router1", oid), make_target("router2", oid), false});
  rows.push_back({"oid", make_target("router1", oid), make_target("router1", ".1.3.6.1.2.1.31.1.1.1.6.4"),
                  false});
  rows.push_back({"table", make_target("router1", oid, "traffic"),
                  make_target("router1", oid, "Traffic"), false});
  rows.push_back({"community", make_target("router1", oid, "traffic", 7, "public"),
                  make_target("router1", oid, "traffic", 7, "private"), false});
  rows.push_back({"interface id", make_target("router1", oid, "traffic", 7),
                  make_target("router1", oid, "traffic", -7), false});
  // The 0 byte between fields: text moved from one field to the next.
  rows.push_back({"field bounds", make_target("router1", "1.3", "traffic", 7, "ab"),
                  make_target("router1", "1.3", "traffic", 7, "a"), false});
  rows.push_back({"field shift", make_target("r", "1.3.6", "t", 7),
                  make_target("r1", ".3.6", "t", 7), false});
  auto other = make_target("router1", oid, "traffic", 7);
  other->bits = 64;
  other->oor = 5;
  rows.push_back({"bits and oor", make_target("router1", oid, "traffic", 7), std::move(other), true});
  return rows;
}

// The target hash, the lost-answer table and the key agree on every pair;
// the hashes that place a target give equal identities equal places.
TEST(TargetIdentity, OneRuleForTheHashTheShareAndTheLostAnswerTable) {
  for (const Pair& p : pairs()) {
    EXPECT_EQ(same_target(*p.a, *p.b), p.same ? 1 : 0) << p.what;
    EXPECT_EQ(same_identity(target_identity(*p.a), target_identity(*p.b)), p.same ? 1 : 0)
        << p.what;
    EXPECT_EQ(identity_key(*p.a) == identity_key(*p.b), p.same) << p.what;
    EXPECT_EQ(unconfirmed_identity(*p.a) == unconfirmed_identity(*p.b), p.same) << p.what;
    if (p.same) {
      EXPECT_EQ(hash_target(*p.a), hash_target(*p.b)) << p.what;
      EXPECT_EQ(share_hash(p.a->host, p.a->oid, p.a->table, p.a->interface_id),
                share_hash(p.b->host, p.b->oid, p.b->table, p.b->interface_id))
          << p.what;
    }
  }
}

// Two spellings of one host are two targets, yet one bucket and one share:
// the same poller polls both.
TEST(TargetIdentity, HostCaseGivesTwoTargetsInOneBucketAndOneShare) {
  const auto a = make_target("Router1.Example.NET", "1.3.6", "traffic", 7);
  const auto b = make_target("router1.example.net", "1.3.6", "traffic", 7);
  EXPECT_EQ(same_target(*a, *b), 0);
  EXPECT_EQ(hash_target(*a), hash_target(*b));
  for (uint32_t count : {2u, 3u, 7u}) EXPECT_EQ(share_of(*a, count), share_of(*b, count)) << count;
}

TEST(HostFold, AsciiCapitalsOnly) {
  const struct {
    unsigned char in;
    unsigned char out;
  } rows[] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'0', '0'}, {'@', '@'},
              {'[', '['}, {':', ':'}, {0xC4, 0xC4}, {0, 0}};
  for (const auto& r : rows) EXPECT_EQ(host_fold(r.in), r.out) << static_cast<int>(r.in);
}

}  // namespace
