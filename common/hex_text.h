#pragma once
// Hexadecimal digits of bytes, for checksums, escapes and dumps. Header-only
// and plain C++, so the cores, the windows and the tools share one table.
#include <cstdint>
#include <string>

namespace kestrin {

enum class HexCase { upper, lower };

// The digit of the low four bits of nibble.
inline char hex_digit(unsigned nibble, HexCase letters = HexCase::upper) {
    static constexpr char upper[] = "0123456789ABCDEF";
    static constexpr char lower[] = "0123456789abcdef";
    return (letters == HexCase::upper ? upper : lower)[nibble & 0x0Fu];
}

// Appends the two digits of byte b, high digit first.
inline void append_hex(std::string& out, std::uint8_t b, HexCase letters = HexCase::upper) {
    out += hex_digit(static_cast<unsigned>(b) >> 4, letters);
    out += hex_digit(b, letters);
}

// The two digits of byte b: "0A", "FF".
inline std::string hex_byte(std::uint8_t b) {
    std::string out;
    append_hex(out, b);
    return out;
}

}  // namespace kestrin
