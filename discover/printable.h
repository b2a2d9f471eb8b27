// Printable text of an agent's bytes. Names, descriptions and aliases are
// outside input: they reach a terminal, a comment of the target list or the
// plotter's legend only through these, never raw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `bytes` with every byte outside printable ASCII (0x20-0x7e) as '?', cut to
// at most `limit` bytes.
std::string printable_ascii(std::string_view bytes, size_t limit);

// `bytes` between double quotes: '"' and '\' behind a backslash, every byte
// outside printable ASCII as \xNN. Only the first `limit` input bytes are
// shown; "..." follows the closing quote when more were given.
std::string quoted_text(std::string_view bytes, size_t limit);
