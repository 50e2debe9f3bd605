#pragma once
// Frames of the receiver's binary output as they arrive on the wire, and the
// records they must give. Shared by the core tests and the kestrin_decode tests.
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/crc8.h"

namespace kestrin_test {

using Bytes = std::vector<std::uint8_t>;

// Appends the CRC-8 byte to a frame written without it.
inline Bytes with_crc(Bytes body) {
    body.push_back(kestrin::crc8(body.data(), body.size()));
    return body;
}

// Re-seals a frame after some of its bytes were changed.
inline Bytes resealed(Bytes frame) {
    frame.pop_back();
    return with_crc(std::move(frame));
}

inline Bytes patched(Bytes frame, std::size_t offset, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        frame[offset + i] = bytes[i];
    }
    return resealed(std::move(frame));
}

inline const Bytes error_report_5 = with_crc({0x70, 0x04, 0x05});  // MRAM_ERROR

inline const Bytes settings_report = {0x70, 0x0C, 0x41, 0x30, 0x30, 0x31,
                                      0x03, 0x04, 0x01, 0x00, 0x01, 0x73};

inline const Bytes llh_pos = {0x70, 0x17, 0x00, 0x00, 0x00, 0x00, 0x18, 0x55,
                              0x2C, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0xC0,
                              0xF8, 0xB1, 0x04, 0x00, 0x06, 0x77, 0xB5};

inline const Bytes ecef_pos_velocity = {0x70, 0x23, 0x00, 0x00, 0x00, 0x00, 0x18, 0x55, 0x2C,
                                        0x80, 0xE0, 0xBA, 0x3C, 0xC0, 0xBF, 0xBD, 0xF0, 0x00,
                                        0x70, 0xC6, 0x4B, 0x08, 0x05, 0x00, 0xFD, 0xFF, 0x80,
                                        0x00, 0x00, 0x00, 0x0E, 0x00, 0x0A, 0x78, 0xFC};

// ECEF_POS_VELOCITY's bytes 2..33, channel entries 1F 6D, 05 C0, 0C A8 and
// twelve empty ones, supply voltage A5, temperature F9.
inline Bytes make_ecef_pos_velocity_status() {
    Bytes f(ecef_pos_velocity.begin(), ecef_pos_velocity.end() - 1);
    f[1] = 0x43;
    const Bytes channels = {0x1F, 0x6D, 0x05, 0xC0, 0x0C, 0xA8};
    f.insert(f.end(), channels.begin(), channels.end());
    f.insert(f.end(), 24, 0x00);
    f.push_back(0xA5);
    f.push_back(0xF9);
    return with_crc(f);
}
inline const Bytes ecef_pos_velocity_status = make_ecef_pos_velocity_status();

// ECEF_POS carries the first 23 bytes of ECEF_POS_VELOCITY under length 24.
inline Bytes make_ecef_pos() {
    Bytes f(ecef_pos_velocity.begin(), ecef_pos_velocity.begin() + 23);
    f[1] = 0x18;
    return with_crc(f);
}
inline const Bytes ecef_pos = make_ecef_pos();

inline const std::string llh_pos_record =
    " 345600.000000000, 300,  50.00000000, -14.50000000,  300.2500000,  1.50, 3, 7, 1, 1";
inline const std::string ecef_pos_record =
    " 345600.000000000, 300,  3980000.500, -1000000.250,  4966000.000,  2.00, 2, 5, 0, 0";
inline const std::string ecef_pos_velocity_record =
    " 345600.000000000, 300,  3980000.500, -1000000.250,  4966000.000,  2.00, 2, 5, 0, 0 ,  "
    "-1.500,    0.250,    7.000,  2.50, 120.0";
inline const std::string ecef_pos_velocity_status_record =
    " 345600.000000000, 300,  3980000.500, -1000000.250,  4966000.000,  2.00, 2, 5, 0, 0 ,  "
    "-1.500,    0.250,    7.000,  2.50, 120.0,31, 45.00, 1, 0,  5, 0.00, 1, 1, 12, 40.00, 0, 1,  "
    "0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, "
    "0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, 0.00, 0, 0,  0, "
    "0.00, 0, 0, 3.30,  -3";

}  // namespace kestrin_test
