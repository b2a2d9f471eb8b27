// The target of the poller's unit tests: the fields of a target list line
// that its identity and its share are made of.
#pragma once

#include <memory>
#include <string>

#include "common/text.h"
#include "poller/target_hash.h"

inline std::unique_ptr<Target> make_target(const std::string& host, const std::string& oid,
                                           const std::string& table = "traffic", int id = 1,
                                           const std::string& community = "public") {
  auto t = std::make_unique<Target>();
  copy_field(t->host, host);
  copy_field(t->oid, oid);
  copy_field(t->community, community);
  copy_field(t->table, table);
  t->interface_id = id;
  t->bits = 32;
  return t;
}
