// Interface choice: the name an interface is known by and the include decision.
#include "discover/interface_filter.h"

#include <fnmatch.h>

#include <algorithm>

namespace {

// Decides whether an interface is polled, by administrative status, then ifType, then name. The
// first failed test answers false, an empty include list lets everything through, and each exclude
// list is tested even after its include list matched.
bool filter_matches_any(const std::vector<std::string>& patterns, const std::string& name) {
  const char* text = name.c_str();  // up to the first NUL byte
  return std::any_of(patterns.begin(), patterns.end(),
                     [text](const std::string& p) { return fnmatch(p.c_str(), text, 0) == 0; });
}

// An unset type is in no list: it fails a non-empty include list but passes the exclude list.
bool filter_has_type(const std::vector<int32_t>& types, const std::optional<int32_t>& type) {
  return type && std::find(types.begin(), types.end(), *type) != types.end();
}

}  // namespace

std::string interface_name(const IfEntry& e) {
  if (e.name && !e.name->empty()) return *e.name;
  return e.descr.value_or("");
}

bool interface_included(const IfEntry& e, const InterfaceFilter& filter) {
  // A status that was not sent is 0, not 2, so such an interface stays in.
  if (!filter.all && e.admin_status == kAdminDown) return false;
  if (!filter.include_types.empty() && !filter_has_type(filter.include_types, e.type)) {
    return false;
  }
  if (filter_has_type(filter.exclude_types, e.type)) return false;
  const std::string name = interface_name(e);
  if (!filter.include_names.empty() && !filter_matches_any(filter.include_names, name)) {
    return false;
  }
  return !filter_matches_any(filter.exclude_names, name);
}
