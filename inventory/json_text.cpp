// JSON text: the string literal writer and the UTF-8 check it rests on.
#include "inventory/json_text.h"

#include <cstdio>

namespace {

bool json_is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The range the second byte of a sequence led by `lead` must lie in (the
// Unicode table of well-formed byte sequences); false for a byte that leads none.
bool json_second_byte_range(unsigned char lead, unsigned char* low, unsigned char* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return true;
  if (lead == 0xE0)
    *low = 0xA0;
  else if (lead == 0xED)
    *high = 0x9F;
  else if (lead == 0xF0)
    *low = 0x90;
  else if (lead == 0xF4)
    *high = 0x8F;
  return lead >= 0xE0 && lead <= 0xF4;
}

void json_append_escape(std::string* out, unsigned code) {
  char buf[8];
  snprintf(buf, sizeof buf, "\\u%04x", code);
  out->append(buf);
}

// Whether the one-byte character `c` is written as an escape.
bool json_escapes_ascii(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&' || c == '\'';
}

}  // namespace

size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  unsigned char low, high;
  if (!json_second_byte_range(lead, &low, &high)) return 0;
  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (bytes.size() < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; i++)
    if (!json_is_continuation(static_cast<unsigned char>(bytes[i]))) return 0;
  return length;
}

void json_append_string(std::string* out, std::string_view bytes) {
  out->push_back('"');
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const size_t length = utf8_sequence_length(bytes.substr(i));
    if (length == 0) {
      json_append_escape(out, 0xFFFD);
      i++;
    } else if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
      i++;
    } else if (length == 1 && json_escapes_ascii(c)) {
      json_append_escape(out, c);
      i++;
    } else if (length == 3 && c == 0xE2 && static_cast<unsigned char>(bytes[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(bytes[i + 2]) & 0xFE) == 0xA8) {
      json_append_escape(out, 0x2000 + (static_cast<unsigned char>(bytes[i + 2]) & 0x3F));
      i += 3;
    } else {
      out->append(bytes.substr(i, length));
      i += length;
    }
  }
  out->push_back('"');
}

std::string json_string(std::string_view bytes) {
  std::string out;
  json_append_string(&out, bytes);
  return out;
}
