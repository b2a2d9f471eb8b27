// Target share: the stable hash of a target's identity and the share it falls in.
#include "poller/target_share.h"

#include <cstdio>

#include "poller/target_identity.h"

namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
constexpr size_t kIdTextSize = 16;  // "-2147483648" and the terminator

uint64_t share_mix(uint64_t h, unsigned char c) { return (h ^ c) * kFnvPrime; }

// The final mix of MurmurHash3 (fmix64): every bit of the FNV value reaches
// the low bits that `% count` keeps (FNV-1a's lowest bit alone is only the
// parity of the bytes' lowest bits: an oid ending in the interface id would put
// every target in one of two shares).
uint64_t share_finish(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// Mixes the bytes of `s` and then a 0 byte into `h`; `fold` folds them as a
// host's (host_fold).
uint64_t share_mix_field(uint64_t h, const char* s, bool fold) {
  for (; *s != '\0'; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    h = share_mix(h, fold ? host_fold(c) : c);
  }
  return share_mix(h, 0);
}

}  // namespace

uint64_t share_hash(const char* host, const char* oid, const char* table, int32_t interface_id) {
  char id[kIdTextSize];
  snprintf(id, sizeof id, "%d", static_cast<int>(interface_id));
  uint64_t h = kFnvOffset;
  h = share_mix_field(h, host, true);
  h = share_mix_field(h, oid, false);
  h = share_mix_field(h, table, false);
  return share_finish(share_mix_field(h, id, false));
}

uint32_t share_of(const Target& t, uint32_t count) {
  return static_cast<uint32_t>(share_hash(t.host, t.oid, t.table, t.interface_id) % count) + 1;
}

int in_share(const Target& t, const TargetShare& share) {
  if (share.count == 0) return 1;
  return share_of(t, share.count) == share.index ? 1 : 0;
}
