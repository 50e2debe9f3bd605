#pragma once
// Receiver frames that carry the widest value of every field the decoder
// window shows, sealed with their CRC.
#include "tests/decoder/example_frames.h"

namespace kestrin_test {

// The widest value of every field (sealed with their CRC).
// LLH_POS: time of week 1048575.999999985, week 1023, latitude and
// longitude -255.99999988, height 4194303.75, PDOP 63.75, every status bit.
inline const Bytes widest_llh =
    with_crc({0x70, 0x17, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00,
              0x00, 0x80, 0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
// ECEF_POS_VELOCITY_STATUS: x, y, z -8388608.000, velocities -16384.000,
// GDOP 63.75, 255 mA, 15 channels of PRN 255 at C/N0 63, 5.08 V, -63.5 C.
inline Bytes make_widest_status() {
    Bytes f = {0x70, 0x43, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 3; ++i) {
        f.insert(f.end(), {0x00, 0x00, 0x00, 0x80});
    }
    f.insert(f.end(), {0xFF, 0xFF});  // PDOP, status
    for (int i = 0; i < 3; ++i) {
        f.insert(f.end(), {0x00, 0x00, 0x80});
    }
    f.insert(f.end(), {0xFF, 0xFF});  // GDOP, supply current
    for (int ch = 0; ch < 15; ++ch) {
        f.insert(f.end(), {0xFF, 0xFF});
    }
    f.insert(f.end(), {0xFE, 0x81});  // supply voltage, temperature
    return with_crc(f);
}
// Settings: serial of four escaped bytes, model 2, message 4, period 65535,
// antenna off with LNA 2.
inline const Bytes widest_settings =
    with_crc({0x70, 0x0C, 0x9F, 0x9F, 0x9F, 0x9F, 0x02, 0x04, 0xFF, 0xFF, 0x02});
inline const Bytes widest_error = with_crc({0x70, 0x04, 0x04});  // FPGA_COMM_ERROR

}  // namespace kestrin_test
