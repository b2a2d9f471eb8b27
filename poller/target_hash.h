// Target hash: every target the poller polls, in a fixed table of 5000 bucket
// chains with one shared iteration cursor for the rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "poller/target_index.h"

constexpr int kTargetBuckets = 5000;
constexpr size_t kHostSize = 64;       // host: at most 63 characters
constexpr size_t kOidSize = 128;       // oid: at most 127 characters
constexpr size_t kCommunitySize = 64;  // community: at most 63 characters
constexpr size_t kTableSize = 64;      // table: at most 63 characters

// Values of Target::state.
constexpr int32_t TARGET_NEW = 0;     // just added, not yet polled
constexpr int32_t TARGET_ACTIVE = 1;  // polled once, or named again by a reload
constexpr int32_t TARGET_STALE = 2;   // during a reload: not (yet) named again

// Values of Target::has_reading.
constexpr int32_t READING_NONE = 0;   // no reading yet
constexpr int32_t READING_TAKEN = 1;  // last_value is a reading this process took
constexpr int32_t READING_SAVED =
    2;  // last_value is the reading of the state file, not yet checked

// Values of target_first_reading (and of SampleInput::was_new).
constexpr int kFirstReadingNo = 0;     // a reading was taken
constexpr int kFirstReadingYes = 1;    // none: the next good one is normalised
constexpr int kFirstReadingSaved = 2;  // none taken, but last_value holds a saved one

// One poll target. Owned by its bucket chain (`next` owns the successor) until
// the sweep of a later reload removes it. Identity: host, oid, table,
// community and interface_id; bits and oor are no part of it.
struct Target {
  char host[kHostSize] = {};
  char oid[kOidSize] = {};
  uint16_t bits = 0;  // 0 gauge, 32 / 64 counter, other non-zero: no wrap correction
  char community[kCommunitySize] = {};
  char table[kTableSize] = {};
  // The outcome of this round's poll (a PollOutcome code of poll_status.h, set
  // by the engine that polled it) and the one last recorded in the status
  // table. Both fill the padding after table: the size stays the same.
  uint8_t outcome = 0;
  uint8_t outcome_written = 0;
  int32_t interface_id = 0;
  int64_t oor = 0;  // out-of-range limit, signed as read, compared as unsigned
  int32_t state = TARGET_NEW;
  // READING_TAKEN once last_value holds a reading the poller took
  // (target_record_reading); a reload keeps it with last_value. A counter's
  // difference is formed only against such a reading, or against one from the
  // state file (READING_SAVED) that use_saved_reading accepts. (It fills the
  // padding after state: the size of a target, which the reader reports, stays
  // the same.)
  int32_t has_reading = 0;
  uint64_t last_value = 0;  // previous reading; 0 for a target just added
  std::unique_ptr<Target> next;

  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  // Frees the rest of the chain one node at a time (no deep recursion).
  ~Target();
};

// kFirstReadingYes when the next good reading of `t` is its first: no reading
// was recorded yet, whatever its state says (a target named twice, found again
// by a reload, or whose first poll failed is active but has none);
// kFirstReadingSaved when none was either but last_value holds the reading of
// the state file (target_take_saved); kFirstReadingNo otherwise.
int target_first_reading(const Target& t);

// Gives `t`, which has no reading yet, the `reading` of the state file as its
// candidate previous one. Call before any thread polls.
void target_take_saved(Target* t, uint64_t reading);

// Records `reading` as the last value of `t`, and that it has one. Call with
// the WorkQueue mutex held.
void target_record_reading(Target* t, uint64_t reading);

// The table of targets. The process has one (target_hash, poller_state.h).
// No chain holds two targets of the same identity; each target lies in the
// bucket hash_target gives for it; chains keep the order of addition. The
// index and the tails serve add_target and remove_target only (a chain holds
// hundreds of targets in a list of a million): change the chains through those.
struct TargetHash {
  std::unique_ptr<Target> buckets[kTargetBuckets];
  Target* tails[kTargetBuckets] = {};  // the last target of each chain
  TargetIndex index;                   // every target of the chains by identity
  int held = 0;                        // number of targets in all chains
  // Bumped by every target added or removed: while it stays the same, the
  // table holds the same targets in the same order (a merge changes neither).
  uint64_t generation = 0;
  // Cursor: the bucket index and the next node to hand out.
  int32_t cursor_bucket = 0;
  Target* cursor_next = nullptr;
};

// Bucket of `t`, 0..4999, from its oid and then its host (ASCII case folded).
int hash_target(const Target& t);

// 1 when `a` and `b` have the same host, oid, table, community and interface_id
// (target_identity.h: byte for byte, the host's case too).
int same_target(const Target& a, const Target& b);

// Returns the target of the chain starting at `head` with the identity of `t`,
// or nullptr. A hit prints "Found existing ..." at verbosity 2 or more.
Target* find_target(const Target& t, Target* head);

// Takes `t` into its bucket: when the chain already holds a target of the
// same identity, that one becomes TARGET_ACTIVE (keeping its own bits, oor and
// last_value) and `t` is freed; otherwise `t` goes to the chain's tail.
// Returns 1 when `t` was added, 0 when it was merged.
int add_target(std::unique_ptr<Target> t, TargetHash* hash);

// Unlinks and frees the first target of its bucket with the identity of `t`
// (which may be that target itself; `t` must not be used afterwards then).
// Returns 1 if a target was removed, else 0.
int remove_target(const Target& t, TargetHash* hash);

// Number of targets in the table: the work units of one round.
int targets_held(const TargetHash* hash);

// Puts the cursor on the head of bucket 0. Call with the WorkQueue mutex held.
void reset_cursor(TargetHash* hash);

// Hands out the target under the cursor and advances it; nullptr after the
// last target (by bucket 0..4999, then chain order) until the next
// reset_cursor. Never reads past bucket 4999. Call with the WorkQueue mutex held.
Target* next_target(TargetHash* hash);
