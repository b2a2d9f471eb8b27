// Tests of the target index (the identity look-up of the target hash) and of
// the chains it serves: long chains keep the order of addition through
// removals anywhere in them, the last target's too.
#include "poller/target_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "common/config.h"
#include "poller/target_hash.h"
#include "tests/poller/test_target.h"

namespace {

// The interface ids of the chain of `bucket`, in chain order.
std::vector<int> chain_ids(const TargetHash& hash, int bucket) {
  std::vector<int> ids;
  for (const Target* t = hash.buckets[bucket].get(); t != nullptr; t = t->next.get())
    ids.push_back(t->interface_id);
  return ids;
}

// Every target a look-up finds is the one held with its identity, and only those are found,
// through growth and the runs that erasing shifts back.
TEST(TargetIndex, FindsExactlyTheTargetsHeldThroughGrowthAndErasure) {
  constexpr int kTargets = 3000;
  std::vector<std::unique_ptr<Target>> targets;
  for (int i = 0; i < kTargets; i++)
    targets.push_back(make_target("10.0." + std::to_string(i % 7) + ".1",
                                  ".1.3.6.1.2.1.2.2.1.10." + std::to_string(i / 7), "t", i % 3));
  TargetIndex index;
  std::set<int> held;
  for (int i = 0; i < kTargets; i++) {
    index.insert(targets[i].get());
    held.insert(i);
  }
  // Erase in an order unrelated to insertion: every third, then every fifth left.
  for (int step : {3, 5}) {
    for (int i = 0; i < kTargets; i += step) {
      if (held.count(i) == 0) continue;
      index.erase(targets[i].get());
      held.erase(i);
    }
  }
  index.erase(targets[0].get());  // not held any more: nothing happens
  EXPECT_EQ(index.size(), held.size());
  for (int i = 0; i < kTargets; i++) {
    auto probe = make_target(targets[i]->host, targets[i]->oid, "t", targets[i]->interface_id);
    EXPECT_EQ(index.find(*probe), held.count(i) != 0 ? targets[i].get() : nullptr) << i;
  }
  // Identities differing in one field only are apart.
  auto other = make_target(targets[1]->host, targets[1]->oid, "t", targets[1]->interface_id,
                           "private");
  EXPECT_EQ(index.find(*other), nullptr);
}

TEST(TargetIndex, FieldBoundariesHashApart) {
  EXPECT_NE(target_identity_hash(*make_target("ab", "c")),
            target_identity_hash(*make_target("a", "bc")));
  EXPECT_EQ(target_identity_hash(*make_target("r1", "1.3.6")),
            target_identity_hash(*make_target("r1", "1.3.6")));
}

class TargetChainTest : public testing::Test {
 protected:
  void SetUp() override {
    config_defaults(&config);
    config.verbosity = 0;
  }
  std::unique_ptr<TargetHash> hash = std::make_unique<TargetHash>();
};

// One chain of many targets (same host and oid, other interfaces): removals at
// its head, in its middle and at its tail, then additions, which go after the
// chain's last target, and merges, which change nothing.
TEST_F(TargetChainTest, LongChainKeepsTheOrderOfAdditionThroughRemovals) {
  const int bucket = hash_target(*make_target("r1", "1.3.6"));
  std::vector<int> expected;
  for (int id = 1; id <= 600; id++) {
    EXPECT_EQ(add_target(make_target("r1", "1.3.6", "t", id), hash.get()), 1);
    expected.push_back(id);
  }
  struct Step {
    const char* what;
    int add;  // 1: add, 0: remove
    int id;
    int result;
  };
  const Step steps[] = {
      {"tail removed", 0, 600, 1},       {"added after the new tail", 1, 601, 1},
      {"head removed", 0, 1, 1},         {"middle removed", 0, 300, 1},
      {"tail removed again", 0, 601, 1}, {"tail removed twice", 0, 599, 1},
      {"added", 1, 700, 1},              {"merged", 1, 2, 0},
      {"removed id re-added", 1, 300, 1}, {"one not held", 0, 1, 0},
  };
  for (const Step& s : steps) {
    auto t = make_target("r1", "1.3.6", "t", s.id);
    const int got = s.add ? add_target(std::move(t), hash.get()) : remove_target(*t, hash.get());
    EXPECT_EQ(got, s.result) << s.what;
    if (got == 0) continue;
    if (s.add) {
      expected.push_back(s.id);
    } else {
      expected.erase(std::find(expected.begin(), expected.end(), s.id));
    }
    EXPECT_EQ(chain_ids(*hash, bucket), expected) << s.what;
  }
  EXPECT_EQ(targets_held(hash.get()), static_cast<int>(expected.size()));
  // Emptied whole, then filled again from the head.
  for (int id : std::vector<int>(expected)) remove_target(*make_target("r1", "1.3.6", "t", id), hash.get());
  EXPECT_EQ(hash->buckets[bucket], nullptr);
  add_target(make_target("r1", "1.3.6", "t", 5), hash.get());
  add_target(make_target("r1", "1.3.6", "t", 6), hash.get());
  EXPECT_EQ(chain_ids(*hash, bucket), (std::vector<int>{5, 6}));
}

}  // namespace
