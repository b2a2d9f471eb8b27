// Fuzz target for the target-list reader: any file content keeps the target
// table consistent, and reading the same file again adds and removes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/config.h"
#include "poller/target_hash.h"
#include "poller/target_list.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void target_fuzz_check_text(const char* field, size_t size) {
  if (memchr(field, '\0', size) == nullptr) abort();
}

// Walks every chain: fields terminated, each target in its own bucket, no two
// of one identity in a chain, the count equal to `held` and to a cursor round.
void target_fuzz_check(TargetHash* hash) {
  int seen = 0;
  for (int b = 0; b < kTargetBuckets; b++) {
    for (Target* t = hash->buckets[b].get(); t != nullptr; t = t->next.get()) {
      target_fuzz_check_text(t->host, kHostSize);
      target_fuzz_check_text(t->oid, kOidSize);
      target_fuzz_check_text(t->community, kCommunitySize);
      target_fuzz_check_text(t->table, kTableSize);
      if (hash_target(*t) != b) abort();
      if (t->state == TARGET_STALE) abort();
      for (Target* u = t->next.get(); u != nullptr; u = u->next.get()) {
        if (same_target(*t, *u)) abort();
      }
      seen++;
    }
  }
  if (seen != targets_held(hash)) abort();
  reset_cursor(hash);
  int handed = 0;
  while (next_target(hash) != nullptr) handed++;
  if (handed != seen || next_target(hash) != nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  // One table across inputs, as across reloads: each read sweeps what the
  // previous input held. The verbosity varies so the traced lines run too.
  static TargetHash* hash = new TargetHash();
  config_defaults(&config);
  config.verbosity.store(static_cast<uint32_t>(size % 5), std::memory_order_relaxed);
  const char* path = fuzz_input_file(data, size);

  const int added = read_target_list(path, hash);
  if (added < 0 || added > targets_held(hash)) abort();
  target_fuzz_check(hash);

  const int held = targets_held(hash);
  if (read_target_list(path, hash) != 0 || targets_held(hash) != held) abort();
  target_fuzz_check(hash);
  return 0;
}
