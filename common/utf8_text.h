#pragma once
// Well-formed UTF-8, byte by byte: what the programs show as text and what
// they must escape or drop.
#include <cstddef>
#include <string_view>

namespace kestrin {

// Length of the well-formed UTF-8 sequence at the start of s (1 to 4), or 0
// when s is empty or starts with a byte that begins no such sequence: a lone
// continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, or a sequence cut short.
std::size_t utf8_sequence(std::string_view s);

}  // namespace kestrin
