#pragma once
// What the simulated receiver knows at one epoch, in engineering units. The
// binary frames of UART 2 and the standard sentences of UART 1 are both built
// from the same Fix, so the two ports always agree.
#include <array>
#include <cstdint>

#include "decoder/fix_values.h"
#include "decoder/frame_layout.h"

namespace kestrin::sim {

struct TrackedChannel {
    std::uint8_t prn = 0;  // 1..32
    int cn0 = 0;           // dB-Hz
    bool pvt = false;      // used in the solution
    bool verif = false;    // measurement verified
    double elevation = 0;  // deg above the local horizon (for GSV)
    double azimuth = 0;    // deg from north (for GSV)
};

// The fix's values as the frames carry them (FixValues), and what the
// simulator knows beside them.
struct Fix : FixValues {
    double gps_seconds = 0;  // since the GPS epoch, 1980-01-06 00:00:00
    // False after a start until the first solution: the frames then carry
    // an all-zero position ("No pos") and the sentences empty fields.
    bool position_known = true;
    bool verified = false;  // position verified
    std::array<TrackedChannel, wire::channel_count> channels{};
};

}  // namespace kestrin::sim
