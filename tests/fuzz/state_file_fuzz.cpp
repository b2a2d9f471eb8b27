// Fuzz target for the state file parser: any content is refused or taken
// whole, and a file taken is exactly the text its parsed state formats to.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "poller/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SavedState state;
  const StateParse parsed = parse_state(text, &state);
  if (parsed != StateParse::kOk) return 0;
  // One form per state: a file differing from it in any byte is not taken.
  if (format_state(state) != text) abort();
  SavedState again;
  if (parse_state(format_state(state), &again) != StateParse::kOk) abort();
  if (again.entries.size() != state.entries.size()) abort();
  return 0;
}
