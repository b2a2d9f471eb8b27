// Bounded text handling: every fixed-size text field is filled through copy_field,
// which cuts the text to the field and always NUL-terminates it.
#pragma once

#include <cstddef>
#include <string_view>

// Copies at most size-1 bytes of `src` into `dst`, fills the rest of the field
// with NUL bytes and returns the number of bytes copied. `size` must be > 0.
size_t copy_field(char* dst, size_t size, std::string_view src);

template <size_t N>
size_t copy_field(char (&dst)[N], std::string_view src) {
  return copy_field(dst, N, src);
}
