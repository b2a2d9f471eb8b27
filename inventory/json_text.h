// JSON text: any bytes written as a JSON string literal that every JSON parser
// accepts and that cannot end the script or element of a page it is put into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4),
// or 0 when the first byte does not start one (a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF, a cut sequence).
size_t utf8_sequence_length(std::string_view bytes);

// Appends `bytes` to `out` as a JSON string literal, quotes included.
// Well-formed UTF-8 is kept as it is; each byte that does not start a
// well-formed sequence becomes U+FFFD. Written as \uXXXX escapes: the control
// characters U+0000 to U+001F and U+007F, '<', '>', '&', '\'', U+2028, U+2029
// and U+FFFD; '"' and '\' get a backslash. The output is at most 6 bytes per
// input byte plus the two quotes.
void json_append_string(std::string* out, std::string_view bytes);

// `bytes` as a JSON string literal (json_append_string into a new string).
std::string json_string(std::string_view bytes);
