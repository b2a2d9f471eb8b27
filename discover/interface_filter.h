// Interface choice: which of an agent's interfaces get target lines, by their
// administrative status, ifType and name (the operator's options), and the
// name an interface is known by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discover/interface_walk.h"

constexpr int32_t kAdminDown = 2;  // ifAdminStatus down(2)

// The operator's choice (command-line options). By default every interface
// but those administratively down.
struct InterfaceFilter {
  bool all = false;                        // -a: administratively down ones too
  std::vector<std::string> include_names;  // -i: only names matching one of these
  std::vector<std::string> exclude_names;  // -x: no name matching one of these
  std::vector<int32_t> include_types;      // -I: only these ifType values
  std::vector<int32_t> exclude_types;      // -X: none of these ifType values
};

// The name an interface is known by: ifName when the agent sent a non-empty
// one, else ifDescr (the agent's bytes, possibly empty).
std::string interface_name(const IfEntry& e);

// Whether `e` is to be polled. Name patterns are shell patterns (fnmatch)
// matched against interface_name up to its first NUL byte; an exclusion wins
// over an inclusion.
bool interface_included(const IfEntry& e, const InterfaceFilter& filter);
