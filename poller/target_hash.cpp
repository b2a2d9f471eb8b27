// Target hash: bucket function, identity look-up, removal and the round cursor
// over the table of targets.
#include "poller/target_hash.h"

#include "common/diag.h"
#include "poller/target_identity.h"

Target::~Target() {
  // Unlink the successors one by one so a long chain never recurses deeply.
  while (next) next = std::move(next->next);
}

static uint64_t target_hash_mix(uint64_t h, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    // Fold ASCII capitals, then widen the byte as a signed char.
    const auto folded = static_cast<int8_t>(static_cast<unsigned char>(*p) | 0x20);
    h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(folded));
  }
  return h;
}

int hash_target(const Target& t) {
  uint64_t h = target_hash_mix(0, t.oid);
  h = target_hash_mix(h, t.host);
  return static_cast<int>(h % kTargetBuckets);
}

int same_target(const Target& a, const Target& b) {
  return same_identity(target_identity(a), target_identity(b));
}

Target* find_target(const Target& t, Target* head) {
  for (Target* node = head; node != nullptr; node = node->next.get()) {
    if (same_target(t, *node)) {
      console(2, "Found existing %s %s %s %d\n", node->host, node->oid, node->table,
              node->interface_id);
      return node;
    }
  }
  return nullptr;
}

int add_target(std::unique_ptr<Target> t, TargetHash* hash) {
  std::unique_ptr<Target>* link = &hash->buckets[hash_target(*t)];
  Target* existing = find_target(*t, link->get());
  if (existing != nullptr) {
    existing->state = TARGET_ACTIVE;
    return 0;
  }
  while (*link) link = &(*link)->next;
  *link = std::move(t);
  hash->held++;
  hash->generation++;
  return 1;
}

int remove_target(const Target& t, TargetHash* hash) {
  std::unique_ptr<Target>* link = &hash->buckets[hash_target(t)];
  Target* found = find_target(t, link->get());
  if (found == nullptr) return 0;
  while (link->get() != found) link = &(*link)->next;
  std::unique_ptr<Target> gone = std::move(*link);
  *link = std::move(gone->next);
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
  if (t->has_reading != READING_NONE) return;
  t->last_value = reading;
  t->has_reading = READING_SAVED;
}
