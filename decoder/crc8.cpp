#include "decoder/crc8.h"

#include <array>

namespace kestrin {

namespace {

constexpr std::uint8_t polynomial = 0x07;
constexpr std::size_t slice = 8;

using Table = std::array<std::uint8_t, 256>;

// tables[0][x] is the register after one byte x from register 0; tables[k][x]
// the register after x followed by k zero bytes. The CRC is linear, so eight
// bytes at once are the XOR of eight independent look-ups: the frame test
// runs at several bytes per cycle instead of one look-up chain per byte.
constexpr std::array<Table, slice> make_tables() {
    std::array<Table, slice> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80u) ? ((reg << 1) ^ polynomial) : (reg << 1);
        }
        tables[0][i] = static_cast<std::uint8_t>(reg & 0xFFu);
    }
    for (std::size_t k = 1; k < slice; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            tables[k][i] = tables[0][tables[k - 1][i]];
        }
    }
    return tables;
}

constexpr std::array<Table, slice> tables = make_tables();

}  // namespace

std::uint8_t crc8(const std::uint8_t* data, std::size_t size) {
    const Table& t0 = tables[0];
    std::uint8_t reg = 0x00;
    std::size_t i = 0;
    for (; i + slice <= size; i += slice) {
        const std::uint8_t* d = data + i;
        reg = static_cast<std::uint8_t>(tables[7][reg ^ d[0]] ^ tables[6][d[1]] ^ tables[5][d[2]] ^
                                        tables[4][d[3]] ^ tables[3][d[4]] ^ tables[2][d[5]] ^
                                        tables[1][d[6]] ^ t0[d[7]]);
    }
    for (; i < size; ++i) {
        reg = t0[reg ^ data[i]];
    }
    return reg;
}

}  // namespace kestrin
