// Tests of the target hash: bucket function, identity, add / remove and the
// round cursor.
#include "poller/target_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/text.h"
#include "tests/poller/test_target.h"

namespace {

// A host name "hN" whose target (oid "1") lies in `bucket`.
std::string host_in_bucket(int bucket) {
  // There is no upper limit: a bucket outside 0 to kTargetBuckets - 1 would never be found.
  for (int i = 0;; i++) {
    std::string host = "h" + std::to_string(i);
    // The hash depends on the oid as well, so the name lands in the bucket only for a target added
    // with oid "1".
    if (hash_target(*make_target(host, "1")) == bucket) return host;
  }
}

class TargetHashTest : public testing::Test {
 protected:
  void SetUp() override {
    // config is global and find_target prints at verbosity 2, so every test starts from the
    // defaults and silence, whatever the one before it set.
    config_defaults(&config);
    config.verbosity = 0;
  }
  std::unique_ptr<TargetHash> hash = std::make_unique<TargetHash>();
};

// Padding and the `next` pointer count too, so the figure depends on the platform's ABI as well as
// on the fields.
TEST(TargetRecord, SizeOfTheFixedFields) { EXPECT_EQ(sizeof(Target), 360u); }

// Fixed results of the bucket function: a change to how it mixes or folds characters shows up here
// even if it still spreads targets well.
TEST(HashTarget, ReferenceValues) {
  struct Row {
    const char* oid;
    const char* host;
    int bucket;
  };
  // The rows give the oid first and then the host, the reverse of make_target's arguments.
  const Row rows[] = {
      {"", "", 0},
      {"1", "a", 1616},
      {"1.3.6.1.2.1.2.2.1.10.1", "192.168.1.1", 1960},
      {"IF-MIB::ifHCInOctets.17", "Core-Router.example.NET", 3165},
      {"\xC1", "", 2265},           // high byte widened as a signed char
      {"\xFF\x80", "\x7F@", 3578},  // several high bytes and the fold of '@'
  };
  for (const Row& r : rows) {
    EXPECT_EQ(hash_target(*make_target(r.host, r.oid)), r.bucket)
        << "oid '" << r.oid << "' host '" << r.host << "'";
  }
}

TEST(HashTarget, OnlyOidAndHostCount) {
  const int base = hash_target(*make_target("router", "1.3.6"));
  EXPECT_EQ(hash_target(*make_target("router", "1.3.6", "other_table", 99, "secret")), base);
  // Host letters are folded for the bucket only; identity keeps the case, as the next test shows.
  EXPECT_EQ(hash_target(*make_target("ROUTER", "1.3.6")), base);
}

TEST_F(TargetHashTest, HostsDifferingInCaseShareABucketButStayTwoTargets) {
  EXPECT_EQ(add_target(make_target("Router.Example", "1.3.6"), hash.get()), 1);
  // 1 means a new target was linked, not merged.
  EXPECT_EQ(add_target(make_target("router.example", "1.3.6"), hash.get()), 1);
  const int bucket = hash_target(*make_target("router.example", "1.3.6"));
  const Target* head = hash->buckets[bucket].get();
  ASSERT_NE(head, nullptr);
  ASSERT_NE(head->next, nullptr);
  // Chains keep the order of adding: the newcomer goes to the end.
  EXPECT_STREQ(head->host, "Router.Example");
  EXPECT_STREQ(head->next->host, "router.example");
  EXPECT_EQ(targets_held(hash.get()), 2);
}

TEST_F(TargetHashTest, IdentityIsHostOidTableCommunityAndInterface) {
  add_target(make_target("r1", "1.3.6", "traffic", 7, "public"), hash.get());
  struct Row {
    const char* what;
    std::unique_ptr<Target> probe;
    bool found;
  };
  // Filled by push_back because a Row owns its probe and cannot be copied, which an initializer
  // list would require.
  std::vector<Row> rows;
  rows.push_back({"same", make_target("r1", "1.3.6", "traffic", 7, "public"), true});
  rows.push_back({"host", make_target("r2", "1.3.6", "traffic", 7, "public"), false});
  rows.push_back({"host case", make_target("R1", "1.3.6", "traffic", 7, "public"), false});
  rows.push_back({"oid", make_target("r1", "1.3.7", "traffic", 7, "public"), false});
  rows.push_back({"table", make_target("r1", "1.3.6", "traffic2", 7, "public"), false});
  rows.push_back({"interface", make_target("r1", "1.3.6", "traffic", 8, "public"), false});
  rows.push_back({"community", make_target("r1", "1.3.6", "traffic", 7, "private"), false});
  auto other = make_target("r1", "1.3.6", "traffic", 7, "public");
  // The width and oor are settings of a target, not part of what identifies it, so a probe that
  // differs in them still finds it.
  other->bits = 64;
  other->oor = 5;
  rows.push_back({"bits and oor", std::move(other), true});
  for (const Row& r : rows) {
    // Each probe searches the chain of its own bucket. Probes with another table, id or community
    // land in the held target's chain and are told apart by comparison alone.
    Target* head = hash->buckets[hash_target(*r.probe)].get();
    EXPECT_EQ(find_target(*r.probe, head) != nullptr, r.found) << r.what;
  }
}

TEST_F(TargetHashTest, AddMergesIntoTheTargetHeld) {
  auto first = make_target("r1", "1.3.6");
  first->oor = 100;
  // Taken before the move; it stays valid because the table takes over the node itself.
  Target* held = first.get();
  ASSERT_EQ(add_target(std::move(first), hash.get()), 1);
  held->last_value = 4242;
  auto again = make_target("r1", "1.3.6");
  again->bits = 64;
  again->oor = 5;
  // The return value 0 reports a merge: the target held keeps its own bits, oor and last reading,
  // and those of the newcomer are dropped.
  EXPECT_EQ(add_target(std::move(again), hash.get()), 0);
  EXPECT_EQ(targets_held(hash.get()), 1);
  EXPECT_EQ(held->state, TARGET_ACTIVE);
  EXPECT_EQ(held->bits, 32);
  EXPECT_EQ(held->oor, 100);
  EXPECT_EQ(held->last_value, 4242u);
}

TEST_F(TargetHashTest, FoundExistingMessageAtVerbosityTwo) {
  add_target(make_target("r1", "1.3.6", "traffic", 7), hash.get());
  auto probe = make_target("r1", "1.3.6", "traffic", 7);
  Target* head = hash->buckets[hash_target(*probe)].get();
  for (unsigned level : {1u, 2u}) {
    config.verbosity = level;
    // Capturing must begin before the lookup and ends with GetCapturedStdout, so each level sees
    // only its own output.
    testing::internal::CaptureStdout();
    find_target(*probe, head);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              level >= 2 ? "Found existing r1 1.3.6 traffic 7\n" : "")
        << "verbosity " << level;
  }
}

TEST_F(TargetHashTest, RemoveUnlinksTheMatchingNodeOnly) {
  // Three targets of one chain: same host and oid, different interfaces.
  for (int id = 1; id <= 3; id++) add_target(make_target("r1", "1.3.6", "t", id), hash.get());
  auto middle = make_target("r1", "1.3.6", "t", 2);
  EXPECT_EQ(remove_target(*middle, hash.get()), 1);
  // A second removal finds nothing and returns 0, leaving the other two in place.
  EXPECT_EQ(remove_target(*middle, hash.get()), 0);
  EXPECT_EQ(targets_held(hash.get()), 2);
  const Target* head = hash->buckets[hash_target(*middle)].get();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->interface_id, 1);
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->interface_id, 3);
  EXPECT_EQ(head->next->next, nullptr);
  // Removing a target by itself (the sweep's way) frees it.
  Target* last = head->next.get();
  // The argument is the node being freed, so `last` must not be used after the call.
  EXPECT_EQ(remove_target(*last, hash.get()), 1);
  EXPECT_EQ(hash->buckets[hash_target(*middle)]->next, nullptr);
}

// The asynchronous engine keeps its plan while the generation stays: every
// change of the chains moves it, a merge or a missed removal does not.
TEST_F(TargetHashTest, GenerationMovesWithEveryAddedOrRemovedTarget) {
  struct Step {
    const char* what;
    int add;  // 1: add, 0: remove
    const char* oid;
    int moves;
  };
  // The steps run in order on one table and build on each other: the merge and the removal need
  // the target added first.
  const Step steps[] = {
      {"first target added", 1, "1.3.6", 1},
      {"second target added", 1, "1.3.7", 1},
      {"same identity merged", 1, "1.3.6", 0},
      {"held target removed", 0, "1.3.6", 1},
      {"removal of one not held", 0, "1.3.6", 0},
  };
  for (const Step& s : steps) {
    const uint64_t before = hash->generation;
    if (s.add) {
      add_target(make_target("r1", s.oid), hash.get());
    } else {
      remove_target(*make_target("r1", s.oid), hash.get());
    }
    // Only whether the generation changed is compared, not by how much.
    EXPECT_EQ(hash->generation != before, s.moves != 0) << s.what;
  }
}

TEST_F(TargetHashTest, EmptyTableHandsOutNothing) {
  reset_cursor(hash.get());
  EXPECT_EQ(next_target(hash.get()), nullptr);
  EXPECT_EQ(next_target(hash.get()), nullptr);
  // The cursor rests on the last bucket rather than past it, so further calls read within the
  // array.
  EXPECT_EQ(hash->cursor_bucket, kTargetBuckets - 1);
}

TEST_F(TargetHashTest, CursorGoesByBucketThenChainAndStopsAtTheLastBucket) {
  const std::string last = host_in_bucket(kTargetBuckets - 1);
  const std::string first = host_in_bucket(0);
  const std::string mid = host_in_bucket(1234);
  // Added out of bucket order; two targets share the middle bucket.
  add_target(make_target(last, "1"), hash.get());
  add_target(make_target(mid, "1", "t", 1), hash.get());
  add_target(make_target(first, "1"), hash.get());
  add_target(make_target(mid, "1", "t", 2), hash.get());
  std::vector<std::string> order;
  reset_cursor(hash.get());
  for (Target* t; (t = next_target(hash.get())) != nullptr;) {
    order.push_back(std::string(t->host) + "/" + std::to_string(t->interface_id));
  }
  // Buckets 0, 1234 and the last, in that order, with the two of bucket 1234 in chain order; the 1
  // after the other two is make_target's default interface id.
  const std::vector<std::string> expected = {first + "/1", mid + "/1", mid + "/2", last + "/1"};
  EXPECT_EQ(order, expected);
  // An ended round stays ended until reset_cursor; asking again does not start over.
  for (int i = 0; i < 3; i++) EXPECT_EQ(next_target(hash.get()), nullptr);
  EXPECT_EQ(hash->cursor_bucket, kTargetBuckets - 1);
  // A new round starts over.
  reset_cursor(hash.get());
  ASSERT_NE(next_target(hash.get()), nullptr);
}

TEST_F(TargetHashTest, LongChainIsFreedWithoutDeepRecursion) {
  auto head = make_target("r1", "1.3.6", "t", 0);
  Target* tail = head.get();
  // Linked by hand through the tail, since add_target would have to search the growing chain for a
  // duplicate on each of the 200000 targets.
  for (int id = 1; id < 200000; id++) {
    tail->next = make_target("r1", "1.3.6", "t", id);
    tail = tail->next.get();
  }
  head.reset();  // would overflow the stack if each node freed its successor recursively
  // Reaching this line is the result; a stack overflow would have ended the process.
  SUCCEED();
}

}  // namespace
