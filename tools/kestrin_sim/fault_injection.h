#pragma once
// Faults put into UART 2 on request, for testing decoders: frames sent with a
// wrong CRC, and bursts of junk bytes between frames. Junk never holds the
// sync byte 0x70, so it costs a decoder no frame once it skips it.
#include <cstdint>
#include <string>

#include "tools/kestrin_sim/frame_encoder.h"
#include "tools/kestrin_sim/sim_random.h"

namespace kestrin::sim {

struct FaultRates {
    double corrupt = 0;  // share of frames sent with a wrong CRC, 0..1
    double noise = 0;    // share of frames preceded by junk, 0..1
};

constexpr int noise_burst_max = 8;

struct FaultState {
    FaultState(FaultRates r, std::uint32_t seed) : rates(r), rng(seed) {}
    FaultRates rates;
    SimRandom rng;
};

// Appends frame to out as it goes on the wire, with the faults drawn for it.
void send_frame(FaultState& fs, const Frame& frame, std::string& out);

}  // namespace kestrin::sim
