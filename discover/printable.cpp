// Printable text of an agent's bytes: the '?' form and the quoted, escaped form.
#include "discover/printable.h"

#include <cstdio>

namespace {

// Renders raw bytes as one line of printable ASCII. printable_ascii puts '?' for each other byte,
// which loses its value, while quoted_text keeps it as an escape.
bool printable_byte(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

}  // namespace

std::string printable_ascii(std::string_view bytes, size_t limit) {
  std::string out;
  const size_t n = bytes.size() < limit ? bytes.size() : limit;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += printable_byte(c) ? static_cast<char>(c) : '?';
  }
  return out;
}

std::string quoted_text(std::string_view bytes, size_t limit) {
  std::string out = "\"";
  // The limit counts input bytes, not output: byte 0x0a becomes the four characters \x0a.
  const size_t n = bytes.size() < limit ? bytes.size() : limit;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (printable_byte(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += '"';
  // The dots stand outside the closing quote, so they can't be taken for part of the value.
  if (n < bytes.size()) out += "...";
  return out;
}
