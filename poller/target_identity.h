// Target identity: which fields make two targets one target, and the rule for
// the case of the host, for the target hash, the share hash and the lost-answer table.
//
// Two targets are the same target when their host, oid, table, community and
// interface_id are equal, each text byte for byte. The host is compared as
// written: "Router" and "router" are two targets, each polled, each with its
// own rows and its own row waiting for a lost answer. DNS names and IPv6 hex
// digits are case-insensitive, but the target list's rule is that lines
// differing in the host's case are two targets, and a table that folded them
// into one slot would let one target's waiting row settle the other's
// difference. Whatever places a target by a hash may fold more than the
// identity does, so long as equal identities always hash alike: the bucket
// (hash_target) and the share (share_hash) fold the host's ASCII letters, so
// the two spellings of one host land in one bucket and one poller's share; the
// share hash leaves the community out, so changing it never moves a target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "poller/target_hash.h"

// The fields of a target that make its identity.
struct TargetIdentity {
  std::string_view host;
  std::string_view oid;
  std::string_view table;
  std::string_view community;
  int32_t interface_id = 0;
};

// The identity of `t` (views into its fields: valid while `t` is).
TargetIdentity target_identity(const Target& t);

// 1 when `a` and `b` are the same identity, every text byte for byte.
int same_identity(const TargetIdentity& a, const TargetIdentity& b);

// The identity of `t` as one string: equal for two targets exactly when
// same_identity is 1 (fields kept apart by 0 bytes, which no field holds).
std::string identity_key(const Target& t);

// The host's byte as the share hash mixes it: ASCII capitals lowered.
unsigned char host_fold(unsigned char c);
