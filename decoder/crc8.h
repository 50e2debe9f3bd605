#pragma once
// CRC-8 of the receiver's binary frames: polynomial 0x07, initial value 0x00,
// no reflection, no final XOR (the catalogue's CRC-8/SMBUS; check value 0xF4).
#include <cstddef>
#include <cstdint>

namespace kestrin {

std::uint8_t crc8(const std::uint8_t* data, std::size_t size);

}  // namespace kestrin
