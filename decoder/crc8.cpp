#include "crc8.h"

#include <array>

namespace kestrin {

namespace {

constexpr std::uint8_t polynomial = 0x07;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80u) ? ((reg << 1) ^ polynomial) : (reg << 1);
        }
        table[i] = static_cast<std::uint8_t>(reg & 0xFFu);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> table = make_table();

}  // namespace

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
    std::uint8_t reg = 0x00;
    for (std::size_t i = 0; i < size; ++i) {
        reg = table[reg ^ data[i]];
    }
    return reg;
}

}  // namespace kestrin
