#include "crc8.h"

#include <gtest/gtest.h>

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

}  // namespace
