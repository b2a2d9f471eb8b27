// Target index: the identity look-up of the target hash, an open-addressed table
// of the targets by a hash of their whole identity, so that finding a target
// costs no walk of its bucket's chain however long the chains grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Target;

// Every target of a table by identity (same_target), at most one per identity.
// Holds plain pointers: the chains of the target hash own the targets, and
// every target leaves the index before it is freed.
class TargetIndex {
 public:
  // The target held with the identity of `t`, or nullptr.
  Target* find(const Target& t) const;
  // Takes in `t`, whose identity the index must not hold yet.
  void insert(Target* t);
  // Lets go of `t` (the very target held); nothing when it is not held.
  void erase(const Target* t);
  size_t size() const { return used_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    Target* target = nullptr;
  };
  size_t home(uint64_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half in use
  size_t used_ = 0;
};

// The hash of the identity of `t` (target_identity.h): equal identities hash alike.
uint64_t target_identity_hash(const Target& t);
