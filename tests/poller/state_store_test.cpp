// Tests of the state store's decisions: whether a file's readings are used,
// which targets take a saved reading, and which go into the file.
#include "poller/state_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/poller/test_target.h"

namespace {

// Checks three decisions in turn: whether a parsed file is used at all, which targets take a
// reading from it, and which readings are collected for the next file. Ages are counted from the
// fixed kNow, never from the real clock. The StateTargets fixture builds a new table of five
// targets for each of its tests, which then record or apply readings and look the targets up
// again. The last test closes the circle by formatting, parsing and applying what it collected.
constexpr int64_t kNow = 1766120000;

// The defaults k = 0 and n = 0 stand for a poller that does not share its targets with others.
SavedState state_at(int64_t written, uint32_t k = 0, uint32_t n = 0) {
  SavedState s;
  s.written = written;
  s.share_index = k;
  s.share_count = n;
  return s;
}

TEST(StateStore, UseDecisionTable) {
  struct UseCase {
    const char* name;
    StateParse parsed;
    SavedState state;
    // The share of the running poller, to be matched with the one in the state; a reading taken
    // under another share is not used.
    uint32_t interval, k, n;
    StateUse want;
  };
  // With an interval of 300 the bound is 900 s, with 2 it is the minimum of 60 s. The three failed
  // parses carry a state that is fresh and of the right share, so their verdict can come only from
  // the parse result.
  const UseCase cases[] = {
      {"fresh", StateParse::kOk, state_at(kNow - 10), 300, 0, 0, StateUse::kUse},
      {"at the bound", StateParse::kOk, state_at(kNow - 900), 300, 0, 0, StateUse::kUse},
      {"past the bound", StateParse::kOk, state_at(kNow - 901), 300, 0, 0, StateUse::kStale},
      {"short interval: the minimum", StateParse::kOk, state_at(kNow - 60), 2, 0, 0,
       StateUse::kUse},
      {"short interval, past the minimum", StateParse::kOk, state_at(kNow - 61), 2, 0, 0,
       StateUse::kStale},
      {"from the future", StateParse::kOk, state_at(kNow + 60), 300, 0, 0, StateUse::kStale},
      {"same share", StateParse::kOk, state_at(kNow, 1, 2), 300, 1, 2, StateUse::kUse},
      {"other share", StateParse::kOk, state_at(kNow, 1, 2), 300, 2, 2, StateUse::kOtherShare},
      {"shared before, not now", StateParse::kOk, state_at(kNow, 1, 2), 300, 0, 0,
       StateUse::kOtherShare},
      {"foreign", StateParse::kForeign, state_at(kNow), 300, 0, 0, StateUse::kForeign},
      {"truncated", StateParse::kTruncated, state_at(kNow), 300, 0, 0, StateUse::kTruncated},
      {"corrupt", StateParse::kCorrupt, state_at(kNow), 300, 0, 0, StateUse::kCorrupt},
  };
  for (const UseCase& c : cases) {
    EXPECT_EQ(decide_state_use(c.parsed, c.state, kNow, c.interval, c.k, c.n), c.want) << c.name;
  }
  EXPECT_STREQ(state_use_reason(StateUse::kStale), "too old");
  EXPECT_STREQ(state_use_reason(StateUse::kCorrupt), "corrupt");
}

// A small table: counters 1 to 3 on one host, a gauge, and a counter already read.
class StateTargets : public testing::Test {
 protected:
  void SetUp() override {
    add("h", ".1.1", "t", 1, 32);
    add("h", ".1.2", "t", 2, 64);
    add("h", ".1.3", "t", 3, 32);
    add("h", ".1.4", "t", 4, 0);  // a gauge
    add("h", ".1.5", "t", 5, 32);
    target_record_reading(find("h", ".1.5", "t", 5), 77);
  }
  void add(const char* host, const char* oid, const char* table, int id, uint16_t bits,
           const char* community = "public") {
    auto t = make_target(host, oid, table, id, community);
    // Set before the move below, which leaves t empty.
    t->bits = bits;
    add_target(std::move(t), &hash_);
  }
  Target* find(const char* host, const char* oid, const char* table, int id,
               const char* community = "public") {
    // The probe only carries the identity and is freed on return; the pointer handed back belongs
    // to the table and holds as long as the target stays in it.
    auto probe = make_target(host, oid, table, id, community);
    return find_target(*probe, hash_.buckets[hash_target(*probe)].get());
  }
  TargetHash hash_;
};

TEST_F(StateTargets, SavedReadingsGoToTheSameTargetsOnly) {
  SavedState s = state_at(kNow);
  s.entries = {
      {"h", ".1.1", "t", 1, 32, 1000},   // the same target
      {"h", ".1.2", "t", 2, 32, 2000},   // bits changed (64 now)
      {"H", ".1.3", "t", 3, 32, 3000},   // another host as written
      {"h", ".1.3", "t2", 3, 32, 3001},  // another table
      {"h", ".1.3", "t", 9, 32, 3002},   // another id
      {"h", ".1.4", "t", 4, 32, 4000},   // a gauge now
      {"h", ".1.5", "t", 5, 32, 5000},   // already read: keeps its own reading
      {"x", ".9", "t", 1, 32, 9},        // no such target
  };
  // Counts the targets that took a reading: one entry in eight matches in host, oid, table, id and
  // bits, and meets a counter not yet read.
  EXPECT_EQ(apply_saved_state(s, &hash_), 1);
  const Target* t1 = find("h", ".1.1", "t", 1);
  EXPECT_EQ(t1->last_value, 1000u);
  // A saved reading is a state of its own, distinct from no reading (Yes) and from one taken in
  // this run (No).
  EXPECT_EQ(target_first_reading(*t1), kFirstReadingSaved);
  EXPECT_EQ(target_first_reading(*find("h", ".1.2", "t", 2)), kFirstReadingYes);
  EXPECT_EQ(target_first_reading(*find("h", ".1.3", "t", 3)), kFirstReadingYes);
  EXPECT_EQ(find("h", ".1.3", "t", 3)->last_value, 0u);
  EXPECT_EQ(target_first_reading(*find("h", ".1.4", "t", 4)), kFirstReadingYes);
  EXPECT_EQ(find("h", ".1.5", "t", 5)->last_value, 77u);
  EXPECT_EQ(target_first_reading(*find("h", ".1.5", "t", 5)), kFirstReadingNo);
}

// Two targets differing only in community share one key; two entries of one
// key are ambiguous: neither is used.
TEST_F(StateTargets, AmbiguousKeysAreNotUsed) {
  SavedState s = state_at(kNow);
  // The two readings differ and nothing tells which is right, so the target stays without one.
  s.entries = {{"h", ".1.1", "t", 1, 32, 1000}, {"h", ".1.1", "t", 1, 32, 1001}};
  EXPECT_EQ(apply_saved_state(s, &hash_), 0);
  EXPECT_EQ(target_first_reading(*find("h", ".1.1", "t", 1)), kFirstReadingYes);
  // The file does not hold the community, so this target and the fixture's "public" one answer to
  // the same key.
  add("h", ".1.2", "t", 2, 64, "private");
  s.entries = {{"h", ".1.2", "t", 2, 64, 2000}};
  // One entry serves two targets here: the result counts targets, not entries.
  EXPECT_EQ(apply_saved_state(s, &hash_), 2) << "each target of the key takes it";
}

// These stand in for the question whether a target's row is still waiting to be written; nonzero
// keeps the target out of the collected state.
int waits_none(const Target&) { return 0; }
int waits_on_3(const Target& t) { return t.interface_id == 3; }

TEST_F(StateTargets, TheFileHoldsCountersWithAPreviousReading) {
  target_record_reading(find("h", ".1.1", "t", 1), 11);
  // A reading taken from a file counts as a previous reading too; it is written again even if the
  // target was not polled since.
  target_take_saved(find("h", ".1.2", "t", 2), 22);  // saved, not yet replaced
  target_record_reading(find("h", ".1.3", "t", 3), 33);
  target_record_reading(find("h", ".1.4", "t", 4), 44);  // a gauge
  const SavedState all = collect_state(hash_, kNow, 1, 2, waits_none);
  EXPECT_EQ(all.written, kNow);
  EXPECT_EQ(all.share_index, 1u);
  EXPECT_EQ(all.share_count, 2u);
  std::string got;
  for (const StateEntry& e : all.entries)
    got += std::to_string(e.interface_id) + "=" + std::to_string(e.reading) + " ";
  // Four of the five targets: the gauge is left out although it has a reading, 44.
  EXPECT_EQ(all.entries.size(), 4u) << got;
  // The space after the number is part of the match, so that 11 is not found in a longer reading
  // such as 110.
  EXPECT_NE(got.find("1=11 "), std::string::npos) << got;
  EXPECT_NE(got.find("2=22 "), std::string::npos) << got;
  EXPECT_NE(got.find("3=33 "), std::string::npos) << got;
  EXPECT_NE(got.find("5=77 "), std::string::npos) << got;
  const SavedState some = collect_state(hash_, kNow, 0, 0, waits_on_3);
  EXPECT_EQ(some.entries.size(), 3u) << "the target whose row waits is left out";
  for (const StateEntry& e : some.entries) EXPECT_NE(e.interface_id, 3);
  // What is written is what the next start takes.
  SavedState parsed;
  ASSERT_EQ(parse_state(format_state(some), &parsed), StateParse::kOk);
  // This table holds one target, so the entries for ids 2 and 5 find no taker and the count is 1.
  TargetHash fresh;
  auto t = make_target("h", ".1.1", "t", 1);
  add_target(std::move(t), &fresh);
  EXPECT_EQ(apply_saved_state(parsed, &fresh), 1);
  // The bucket's head can be read directly because nothing else is in this table.
  EXPECT_EQ(fresh.buckets[hash_target(*make_target("h", ".1.1", "t", 1))]->last_value, 11u);
}

}  // namespace
