// Target hash: bucket function, identity look-up, removal and the round cursor
// over the table of targets.
#include "poller/target_hash.h"

#include "common/diag.h"
#include "poller/target_identity.h"

// Keeps the targets in bucket chains that own them, beside an index that finds a target by
// identity and a cursor that hands them out one at a time. Adding and removing update chain, tail,
// index, count and generation together, so that these agree. A round calls reset_cursor, then
// next_target until it returns nullptr.
Target::~Target() {
  // Unlink the successors one by one so a long chain never recurses deeply.
  while (next) next = std::move(next->next);
}

static uint64_t target_hash_mix(uint64_t h, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    // Fold ASCII capitals, then widen the byte as a signed char.
    const auto folded = static_cast<int8_t>(static_cast<unsigned char>(*p) | 0x20);
    // A byte of 0x80 or more is sign-extended before it is added: 0xC3 folds to 0xE3, which is
    // -29, and adds 4294967267.
    h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(folded));
  }
  return h;
}

int hash_target(const Target& t) {
  uint64_t h = target_hash_mix(0, t.oid);
  h = target_hash_mix(h, t.host);
  // Oid "1" and host "A" give 49, then 49 * 31 + 97 = 1616, so bucket 1616.
  return static_cast<int>(h % kTargetBuckets);
}

int same_target(const Target& a, const Target& b) {
  return same_identity(target_identity(a), target_identity(b));
}

static void target_found_message(const Target& node) {
  console(2, "Found existing %s %s %s %d\n", node.host, node.oid, node.table, node.interface_id);
}

Target* find_target(const Target& t, Target* head) {
  for (Target* node = head; node != nullptr; node = node->next.get()) {
    if (same_target(t, *node)) {
      target_found_message(*node);
      return node;
    }
  }
  return nullptr;
}

int add_target(std::unique_ptr<Target> t, TargetHash* hash) {
  const int bucket = hash_target(*t);
  Target* existing = hash->index.find(*t);
  if (existing != nullptr) {
    target_found_message(*existing);
    existing->state = TARGET_ACTIVE;
    return 0;
  }
  // The plain pointer is taken first because the move below empties `t`.
  Target* added = t.get();
  Target* tail = hash->tails[bucket];
  (tail != nullptr ? tail->next : hash->buckets[bucket]) = std::move(t);
  hash->tails[bucket] = added;
  hash->index.insert(added);
  hash->held++;
  hash->generation++;
  return 1;
}

int remove_target(const Target& t, TargetHash* hash) {
  const int bucket = hash_target(t);
  Target* found = hash->index.find(t);
  if (found == nullptr) return 0;
  target_found_message(*found);
  std::unique_ptr<Target>* link = &hash->buckets[bucket];
  Target* before = nullptr;
  while (link->get() != found) {
    before = link->get();
    link = &(*link)->next;
  }
  // The index finds the slot by hashing the target's identity, so this must come before the target
  // is freed.
  hash->index.erase(found);
  // Without a predecessor the tail becomes null, which makes the next add_target fill the bucket
  // head.
  if (hash->tails[bucket] == found) hash->tails[bucket] = before;
  std::unique_ptr<Target> gone = std::move(*link);
  *link = std::move(gone->next);
  // A cursor left on the freed node would dangle. It moves to the successor, or to null at the
  // chain's end, from where next_target goes on to the next bucket.
  if (hash->cursor_next == found) hash->cursor_next = link->get();
  hash->held--;
  hash->generation++;
  return 1;  // `gone` frees the target here
}

int targets_held(const TargetHash* hash) { return hash->held; }

void reset_cursor(TargetHash* hash) {
  hash->cursor_bucket = 0;
  hash->cursor_next = hash->buckets[0].get();
}

Target* next_target(TargetHash* hash) {
  while (hash->cursor_next == nullptr) {
    if (hash->cursor_bucket >= kTargetBuckets - 1) return nullptr;
    hash->cursor_bucket++;
    hash->cursor_next = hash->buckets[hash->cursor_bucket].get();
  }
  Target* t = hash->cursor_next;
  hash->cursor_next = t->next.get();
  return t;
}

int target_first_reading(const Target& t) {
  if (t.has_reading == READING_TAKEN) return kFirstReadingNo;
  return t.has_reading == READING_SAVED ? kFirstReadingSaved : kFirstReadingYes;
}

void target_record_reading(Target* t, uint64_t reading) {
  t->last_value = reading;
  t->has_reading = READING_TAKEN;
}

void target_take_saved(Target* t, uint64_t reading) {
  // A reading taken or saved earlier wins over the one offered here.
  if (t->has_reading != READING_NONE) return;
  t->last_value = reading;
  t->has_reading = READING_SAVED;
}
