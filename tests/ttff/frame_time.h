#pragma once
// Position frames of the example set with the time a test's receiver gives
// them: the time of week is 46 bits of 2^-26 s (bytes 2 to 6 and the low six
// bits of byte 7), the 10-bit week byte 8 and the top two bits of byte 7.
#include <cmath>
#include <cstdint>
#include <utility>

#include "tests/decoder/example_frames.h"

namespace kestrin_test {

inline Bytes at_tow(Bytes f, double tow) {
    const auto raw = static_cast<std::uint64_t>(std::llround(std::ldexp(tow, 26)));
    Bytes time(6);
    for (std::size_t i = 0; i < 5; ++i) {
        time[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    }
    time[5] = static_cast<std::uint8_t>((f[7] & 0xC0u) | ((raw >> 40) & 0x3Fu));
    return patched(std::move(f), 2, time);
}

inline Bytes at_week_tow(Bytes f, int week, double tow) {
    f = at_tow(std::move(f), tow);
    const auto w = static_cast<unsigned>(week);
    const auto high = static_cast<std::uint8_t>((f[7] & 0x3Fu) | ((w >> 8) << 6));
    return patched(std::move(f), 7, {high, static_cast<std::uint8_t>(w & 0xFFu)});
}

}  // namespace kestrin_test
