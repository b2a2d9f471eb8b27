// Fuzz target for the JSON string writer: any bytes an agent sends come out as
// one JSON string literal that a strict parser accepts, within its size bound,
// with no raw control or markup character, and that reads back to the input's
// well-formed UTF-8 (each other byte as U+FFFD).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inventory/json_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int json_fuzz_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void json_fuzz_append_utf8(std::string* out, unsigned code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Parses the literal strictly (aborting on anything a JSON parser refuses or
// the writer promises not to write) and returns its text as UTF-8.
std::string json_fuzz_parse(std::string_view lit) {
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') abort();
  std::string text;
  for (size_t i = 1; i + 1 < lit.size();) {
    const auto c = static_cast<unsigned char>(lit[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '&' || c == '\'') abort();
    if (c == '\\') {
      if (i + 2 >= lit.size()) abort();
      const char e = lit[i + 1];
      if (e == '"' || e == '\\') {
        text.push_back(e);
        i += 2;
        continue;
      }
      if (e != 'u' || i + 6 >= lit.size()) abort();
      unsigned code = 0;
      for (size_t k = 2; k < 6; k++) {
        const int h = json_fuzz_hex(lit[i + k]);
        if (h < 0) abort();
        code = code * 16 + static_cast<unsigned>(h);
      }
      if (code >= 0xD800 && code <= 0xDFFF) abort();  // the writer pairs no surrogates
      json_fuzz_append_utf8(&text, code);
      i += 6;
      continue;
    }
    const size_t n = utf8_sequence_length(lit.substr(i));
    if (n == 0) abort();
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(lit[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(lit[i + 2]) & 0xFE) == 0xA8)
      abort();  // U+2028 and U+2029 end a line in a script: always escaped
    text.append(lit.substr(i, n));
    i += n;
  }
  return text;
}

// The input with each byte that starts no well-formed sequence replaced.
std::string json_fuzz_expected(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const size_t n = utf8_sequence_length(in.substr(i));
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      i++;
    } else {
      out.append(in.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string lit = json_string(in);
  if (lit.size() > 2 + 6 * size) abort();
  if (json_fuzz_parse(lit) != json_fuzz_expected(in)) abort();
  return 0;
}
