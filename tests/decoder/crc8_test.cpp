#include "decoder/crc8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct CrcCase {
    std::vector<std::uint8_t> data;
    std::uint8_t crc;
};

TEST(Crc8, KnownValues) {
    const std::string check = "123456789";
    const CrcCase cases[] = {
        {{check.begin(), check.end()}, 0xF4},  // the catalogue's check value
        {{}, 0x00},
        {{0x70, 0x04, 0x01}, 0x34},
        {{0x70, 0x04, 0x06}, 0x21},
        {{0x70, 0x03}, 0xAB},
        {{0x70, 0x05, 0x00, 0x00}, 0xF2},
        {{0x00}, 0x00},  // initial value 0 and no final XOR
        {{0x80}, 0x89},  // most significant bit first: 0x80 shifts out after one step
        {{0xFF}, 0xF3},
    };
    for (const CrcCase& c : cases) {
        EXPECT_EQ(kestrin::crc8(c.data.data(), c.data.size()), c.crc)
            << "over " << c.data.size() << " bytes";
    }
}

// The register update one bit at a time, straight from the parameter set.
std::uint8_t crc8_bitwise(const std::vector<std::uint8_t>& data) {
    unsigned reg = 0x00;
    for (const std::uint8_t b : data) {
        reg ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80u) ? ((reg << 1) ^ 0x07u) : (reg << 1);
        }
        reg &= 0xFFu;
    }
    return static_cast<std::uint8_t>(reg);
}

TEST(Crc8, EqualsTheBitwiseRegisterForEveryLengthAndByte) {
    // Every length up to a long frame, so each split between eight-byte
    // blocks and the single-byte tail is taken, over bytes of every value.
    std::mt19937 rng(1);
    for (std::size_t len = 0; len <= 260; ++len) {
        std::vector<std::uint8_t> data(len);
        for (std::size_t i = 0; i < len; ++i) {
            data[i] = static_cast<std::uint8_t>(len < 256 && i == 0 ? len : rng());
        }
        ASSERT_EQ(kestrin::crc8(data.data(), data.size()), crc8_bitwise(data)) << len << " bytes";
    }
}

}  // namespace
