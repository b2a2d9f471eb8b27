// Target list size: the most bytes of a target list the poller reads, which
// kelpdiscover never writes past.
#pragma once

#include <cstddef>

constexpr size_t kTargetListLimit = 64u << 20;  // bytes; far above any real list
