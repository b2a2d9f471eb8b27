// Target index: linear probing over a power-of-two table, slots emptied by
// shifting the rest of their run back so that no look-up ever stops early.
#include "poller/target_index.h"

#include "poller/target_hash.h"
#include "poller/target_identity.h"

namespace {

constexpr size_t kFirstSlots = 64;

uint64_t fnv_mix(uint64_t h, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 0x100000001b3ULL;
  }
  h ^= 0xff;  // the field's end: "ab"+"c" and "a"+"bc" hash apart
  return h * 0x100000001b3ULL;
}

}  // namespace

uint64_t target_identity_hash(const Target& t) {
  uint64_t h = 0xcbf29ce484222325ULL;
  h = fnv_mix(h, t.host);
  h = fnv_mix(h, t.oid);
  h = fnv_mix(h, t.table);
  h = fnv_mix(h, t.community);
  h ^= static_cast<uint32_t>(t.interface_id);
  h *= 0x100000001b3ULL;
  return h ^ (h >> 29);
}

Target* TargetIndex::find(const Target& t) const {
  if (used_ == 0) return nullptr;
  const uint64_t hash = target_identity_hash(t);
  for (size_t i = home(hash);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& s = slots_[i];
    if (s.target == nullptr) return nullptr;
    if (s.hash == hash && same_target(*s.target, t)) return s.target;
  }
}

void TargetIndex::insert(Target* t) {
  if (2 * (used_ + 1) > slots_.size()) grow();
  const uint64_t hash = target_identity_hash(*t);
  size_t i = home(hash);
  while (slots_[i].target != nullptr) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = Slot{hash, t};
  used_++;
}

void TargetIndex::erase(const Target* t) {
  if (used_ == 0) return;
  const size_t mask = slots_.size() - 1;
  size_t i = home(target_identity_hash(*t));
  while (slots_[i].target != t) {
    if (slots_[i].target == nullptr) return;
    i = (i + 1) & mask;
  }
  // Move back each later slot of the run that may sit at i: one whose home is
  // not cyclically in (i, j].
  for (size_t j = (i + 1) & mask; slots_[j].target != nullptr; j = (j + 1) & mask) {
    const size_t h = home(slots_[j].hash);
    const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i] = Slot{};
  used_--;
}

void TargetIndex::grow() {
  std::vector<Slot> old(slots_.empty() ? kFirstSlots : 2 * slots_.size());
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.target == nullptr) continue;
    size_t i = home(s.hash);
    while (slots_[i].target != nullptr) i = (i + 1) & mask;
    slots_[i] = s;
  }
}
