// Target share: which of N pollers that read the same target list polls a
// target, decided by a stable hash of the target's identity.
#pragma once

#include <cstdint>

#include "poller/target_hash.h"

// Share `index` of `count` (1 <= index <= count; Poller_Share in kelp.conf);
// count 0 means every target.
struct TargetShare {
  uint32_t index = 0;
  uint32_t count = 0;
};

// FNV-1a (64 bits) over the host with ASCII letters folded to lower case, a
// 0 byte, the oid as written, a 0 byte, the table name as written, a 0 byte, the
// interface id in decimal and a 0 byte, then MurmurHash3's final mix (fmix64). The community, bits
// and limit are no part of it, so changing them never moves a target to another poller. The value
// never changes between versions or machines. Equal identities (target_identity.h) always hash
// alike.
uint64_t share_hash(const char* host, const char* oid, const char* table, int32_t interface_id);

// The share (1..count) that polls `t`: share_hash % count + 1. `count` >= 1.
uint32_t share_of(const Target& t, uint32_t count);

// 1 when the poller holding `share` polls `t` (always when share.count is 0).
int in_share(const Target& t, const TargetShare& share);
