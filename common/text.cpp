// Bounded text handling for fixed-size fields.
#include "common/text.h"

#include <cstring>

size_t copy_field(char* dst, size_t size, std::string_view src) {
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  if (n > 0) memcpy(dst, src.data(), n);
  memset(dst + n, 0, size - n);
  return n;
}
